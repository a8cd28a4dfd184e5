// The memory-interface link on a scripted port and a fake clock: addresses, the bytes of both
// commands, the acceptance of replies with their attempts and time-outs, and the location codec.
#include "protocol/MpiProtocol.h"
#include "support/FakeClock.h"
#include "support/ScriptedSerial.h"

#include <QtTest>

#include <stdexcept>

using Chunk = ScriptedSerial::Chunk;
using Attempts = QList<QList<Chunk>>; // the reply to each write, in order; missing: silence
// Registering Chunk lets the nested reply lists of the Attempts columns go through QTest data rows
// and QFETCH.
Q_DECLARE_METATYPE(Chunk)

namespace {

// Command and reply bytes are written as hex text, two digits a byte, so "2652440008" is five
// bytes.
QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A port that answers the n-th write with attempts[n].
struct Link {
    // Members are built in the order declared, so the clock exists before the port and the
    // protocol that are handed it.
    FakeClock clock;
    ScriptedSerial serial{clock};
    MpiProtocol mpi{serial, clock};

    // The clock starts at 100 s unless told otherwise; the midnight test starts it 50 ms before
    // 86400 s.
    explicit Link(const Attempts &attempts, double start = 100.0) : clock(start)
    {
        // The responder holds its own copy of the attempts, so a temporary list may be passed. It
        // counts the write being answered as already in writes, so the first write gets
        // attempts[0]; a write past the end of the list gets no chunks, which is silence.
        serial.SetResponder([this, attempts](const QByteArray &) {
            const int n = serial.writes.size() - 1;
            return n < attempts.size() ? attempts[n] : QList<Chunk>{};
        });
        serial.SetPortOpen(true);
    }
};

} // namespace

// Each slot builds its own Link, so no replies, writes or clock time carry from one test into the
// next.
class TestMpiProtocol : public QObject {
    Q_OBJECT
private slots:
    // The address is the location times 8, in four upper-case hex digits: 1000 × 8 = 8000 = 1F40.
    // Location -1 gives -8, which is FFF8 in 16 bits.
    void calcLoc_data()
    {
        QTest::addColumn<int>("pos");
        QTest::addColumn<QString>("address");
        QTest::newRow("location 1") << 1 << "0008";
        QTest::newRow("location 2") << 2 << "0010";
        QTest::newRow("location 32") << 32 << "0100";
        QTest::newRow("location 1000") << 1000 << "1F40";
        QTest::newRow("last in 16 bits") << 4095 << "7FF8";
        QTest::newRow("location 0") << 0 << "0000";
        QTest::newRow("location -1") << -1 << "FFF8";
    }
    void calcLoc()
    {
        QFETCH(int, pos);
        QFETCH(QString, address);
        QCOMPARE(MpiProtocol::CalcLoc(int16_t(pos)), address);
    }

    // 4096 × 8 = 32768 no longer fits in a signed 16-bit address, so CalcLoc throws instead of
    // wrapping.
    void calcLocOverflow()
    {
        QVERIFY_THROWS_EXCEPTION(std::overflow_error, MpiProtocol::CalcLoc(int16_t(4096)));
    }

    // The read command is three fixed bytes and then the CalcLoc address as two bytes, high first:
    // location 32 ends in 01 00.
    void readCommandBytes_data()
    {
        QTest::addColumn<int>("pos");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("location 1") << 1 << Hex("2652440008");
        QTest::newRow("location 32") << 32 << Hex("2652440100");
        QTest::newRow("location 1000") << 1000 << Hex("2652441F40");
    }
    void readCommandBytes()
    {
        QFETCH(int, pos);
        QFETCH(QByteArray, bytes);
        // One attempt, answered 10 ms after the write with a whole eight-byte image.
        Link link({{{0.01, Hex("1234567805010200")}}});
        QByteArray image;
        QVERIFY(link.mpi.LeggiLoc(int16_t(pos), image));
        QCOMPARE(link.serial.writes, QList<QByteArray>{bytes});
        QCOMPARE(image, Hex("1234567805010200"));
    }

    void readReplies_data()
    {
        QTest::addColumn<Attempts>("attempts");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("writes");
        QTest::addColumn<QByteArray>("image"); // what Dati holds afterwards (it starts as "previous")
        QTest::addColumn<bool>("timesOut");    // every attempt waits its full 0.1 s

        // Each row gives the reply to each write; a read makes at most three attempts of 0.1 s.
        const QByteArray good = Hex("0000000101020300");
        QTest::newRow("exact 8") << Attempts{{{0.01, good}}} << true << 1 << good << false;
        QTest::newRow("split within the time-out") << Attempts{{{0.01, good.left(3)}, {0.025, good.mid(3)}}} << true << 1 << good << false;
        // Pieces further apart than one answer's pieces come: the start may have been another
        // answer's whose rest was lost, so the line takes no value from them, and asks again.
        QTest::newRow("pieces far apart, then whole")
            << Attempts{{{0.01, good.left(3)}, {0.09, good.mid(3)}}, {{0.01, good}}} << true << 2 << good << false;
        QTest::newRow("0xFF bytes pass") << Attempts{{{0.0, Hex("FFFFFFFFFFFFFFFF")}}} << true << 1 << Hex("FFFFFFFFFFFFFFFF") << false;
        // "FAIL-MEM" is exactly eight characters, so length alone does not reject it: the line
        // must tell it from an image by its text.
        QTest::newRow("FAIL-MEM three times") << Attempts{{{0.01, "FAIL-MEM"}}, {{0.01, "FAIL-MEM"}}, {{0.01, "FAIL-MEM"}}}
                                              << false << 3 << QByteArray("previous") << false;
        QTest::newRow("FAIL-MEM then image") << Attempts{{{0.01, "FAIL-MEM"}}, {{0.01, good}}} << true << 2 << good << false;
        // A reply one byte longer than an image is refused on every attempt, not cut down to its
        // first eight bytes.
        QTest::newRow("9 characters at once") << Attempts{{{0.01, good + "!"}}, {{0.01, good + "!"}}, {{0.01, good + "!"}}}
                                              << false << 3 << QByteArray("previous") << false;
        QTest::newRow("7 characters, then silence") << Attempts{{{0.01, good.left(7)}}, {{0.01, good.left(7)}}, {{0.01, good.left(7)}}}
                                                    << false << 3 << QByteArray("previous") << true;
        // The first reply comes 0.2 s after its write, after that attempt's 0.1 s has run out, so
        // the second attempt is made and the late bytes are not its image.
        QTest::newRow("too late, then in time") << Attempts{{{0.2, "LATE-IMG"}}, {{0.01, good}}} << true << 2 << good << false;
        QTest::newRow("silence") << Attempts{} << false << 3 << QByteArray("previous") << true;
        QTest::newRow("third attempt") << Attempts{{}, {}, {{0.05, good}}} << true << 3 << good << false;
    }
    void readReplies()
    {
        QFETCH(Attempts, attempts);
        QFETCH(bool, ok);
        QFETCH(int, writes);
        QFETCH(QByteArray, image);
        QFETCH(bool, timesOut);
        Link link(attempts);
        // Dati starts as "previous" so a failed read that leaves it untouched shows in the
        // comparison.
        QByteArray dati = "previous";
        QCOMPARE(link.mpi.LeggiLoc(7, dati), ok);
        QCOMPARE(link.serial.writes.size(), writes);
        QCOMPARE(dati, image);
        // Each attempt without a full reply waits its 0.1 s, and the next one follows at once:
        // the attempts go out 0.1 s apart, and the read gives up 0.3 s after it began (a few
        // milliseconds of quiet line more when the parts of the replies joined run long).
        if (timesOut) {
            QVERIFY2(link.clock.Elapsed() > 0.3 && link.clock.Elapsed() < 0.34, qPrintable(QString::number(link.clock.Elapsed())));
            for (int i = 1; i < link.serial.writeTimes.size(); ++i) {
                const double gap = link.serial.writeTimes[i] - link.serial.writeTimes[i - 1];
                // With nothing at all on the line, an attempt ends within 6 ms of its 0.1 s; rows
                // whose reply pieces arrive may run on to 0.13 s.
                QVERIFY2(gap > 0.1 && gap < (QTest::currentDataTag() == QLatin1String("silence") ? 0.106 : 0.13),
                         qPrintable(QString::number(gap)));
            }
        }
    }

    // The injected "STALE-IN" is eight characters, as long as an image; had the read not emptied
    // the input first, it would come back as location 1.
    void readFlushesStaleInput()
    {
        Link link({{{0.01, Hex("0102030400000000")}}});
        link.serial.Inject("STALE-IN");
        QByteArray dati;
        QVERIFY(link.mpi.LeggiLoc(1, dati));
        QCOMPARE(dati, Hex("0102030400000000"));
    }

    void waitsEndAtMidnight()
    {
        // A silent port just before midnight: the attempt that is waiting when the time of day
        // goes back ends there, 50 ms in, instead of waiting out its time-out; nothing hangs.
        Link link({}, 86399.95);
        QByteArray dati = "previous";
        QVERIFY(!link.mpi.LeggiLoc(1, dati));
        // All three attempts are still made; only the wait of the one that crosses midnight is cut
        // short.
        QCOMPARE(link.serial.writes.size(), 3);
        QVERIFY2(link.clock.Elapsed() < 0.47, qPrintable(QString::number(link.clock.Elapsed())));

        Link store({}, 86399.95);
        QVERIFY(!store.mpi.ScriviLoc(1, 5, "X", " ", " ", " ", 0));
        QCOMPARE(store.serial.writes.size(), 3);
        QVERIFY2(store.clock.Elapsed() < 4.1, qPrintable(QString::number(store.clock.Elapsed())));
    }

    void byte2Cod_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("channels"); // A..D as X or -
        QTest::addColumn<int>("counter");
        // Code bytes FFFFFFFF mark an empty location: code, channels and counter all come out zero
        // whatever the other bytes hold.
        QTest::newRow("empty") << Hex("FFFFFFFF05123400") << 0u << "----" << 0;
        // The first four bytes are the code, high first; the low four bits of the fifth are
        // channels A to D (05 is A and C); the next two bytes are the counter, 01 02 = 258.
        QTest::newRow("code A and C") << Hex("1234567805010200") << 305419896u << "X-X-" << 258;
        QTest::newRow("high bits of the channel byte") << Hex("00000001F1FFFF00") << 1u << "X---" << 65535;
        QTest::newRow("all channels") << Hex("000000640F000100") << 100u << "XXXX" << 1;
        QTest::newRow("code bytes zero") << Hex("000000000A000700") << 0u << "-X-X" << 7;
        QTest::newRow("above the signed range") << Hex("8000000102000000") << 2147483649u << "-X--" << 0;
        // FFFFFFFE is an ordinary code, 4294967294; only all four bytes FF mean empty.
        QTest::newRow("three FF bytes are not empty") << Hex("FFFFFFFE08FFFF00") << 4294967294u << "---X" << 65535;
    }
    void byte2Cod()
    {
        QFETCH(QByteArray, image);
        QFETCH(quint32, code);
        QFETCH(QString, channels);
        QFETCH(int, counter);
        // Every output starts at a value no row expects, so a field Byte2Cod leaves unset fails
        // the comparison.
        uint32_t c = 99;
        int16_t a = 5, b = 5, cc = 5, d = 5;
        int32_t n = -1;
        MpiProtocol::Byte2Cod(image, c, a, b, cc, d, n, 2);
        QCOMPARE(c, code);
        QString got;
        for (int16_t f : {a, b, cc, d}) {
            // A channel flag must be exactly VbTrue or VbFalse, never another nonzero value.
            QVERIFY(f == VbTrue || f == VbFalse);
            got += f == VbTrue ? 'X' : '-';
        }
        QCOMPARE(got, channels);
        QCOMPARE(n, counter);
    }

    void byte2CodShortImage()
    {
        uint32_t c;
        int16_t a, b, cc, d;
        int32_t n;
        // Seven bytes are one short of an image, and Byte2Cod throws rather than reading past
        // them.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, MpiProtocol::Byte2Cod("1234567", c, a, b, cc, d, n, 2));
    }

    void storeCommandBytes_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QStringList>("channels");
        QTest::addColumn<int>("counter");
        QTest::addColumn<QByteArray>("bytes");
        // The store command is three fixed bytes, the four code bytes high first, 2D, the channel
        // byte, 2D and the counter's two bytes: twelve in all.
        QTest::newRow("A and C, counter 258") << 305419896u << QStringList{"X", " ", "X", ""} << 258
                                             << Hex("264D4D123456782D052D0102");
        // Only the exact text "X" sets a channel: "x" and "X " do not, so C and D give 0C.
        QTest::newRow("only exact X counts") << 1u << QStringList{"x", "X ", "X", "X"} << 0 << Hex("264D4D000000012D0C2D0000");
        // The counter keeps its low 16 bits: 65536 + 258 is sent as 01 02.
        QTest::newRow("counter's low 16 bits") << 100u << QStringList{" ", "X", " ", " "} << 65536 + 258
                                              << Hex("264D4D000000642D022D0102");
        QTest::newRow("counter 65535") << 100u << QStringList{"X", "X", "X", "X"} << 65535 << Hex("264D4D000000642D0F2DFFFF");
        // 3000000000 is B2D05E00, sent as its four unsigned bytes.
        QTest::newRow("unsigned code") << 3000000000u << QStringList{"X", " ", " ", " "} << 1 << Hex("264D4DB2D05E002D012D0001");
        QTest::newRow("largest code") << 4294967295u << QStringList{" ", " ", " ", "X"} << 0 << Hex("264D4DFFFFFFFF2D082D0000");
    }
    void storeCommandBytes()
    {
        QFETCH(quint32, code);
        QFETCH(QStringList, channels);
        QFETCH(int, counter);
        QFETCH(QByteArray, bytes);
        Link link({{{0.05, "OK----"}}});
        QVERIFY(link.mpi.ScriviLoc(9, code, channels[0], channels[1], channels[2], channels[3], counter));
        QCOMPARE(link.serial.writes, QList<QByteArray>{bytes});
    }

    void cod2ByteFlags()
    {
        // Only True (-1) sets a channel bit.
        QCOMPARE(MpiProtocol::Cod2Byte(2, VbTrue, 1, VbTrue, -2, 3), Hex("000000022D052D0003"));
    }

    void storeReplies_data()
    {
        QTest::addColumn<Attempts>("attempts");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("writes");
        // A reply at 0.2 s is still in time, because a store attempt waits longer than a read's
        // 0.1 s.
        QTest::newRow("OK----") << Attempts{{{0.2, "OK----"}}} << true << 1;
        QTest::newRow("split") << Attempts{{{0.1, "OK-"}, {0.11, "---"}}} << true << 1;
        // Seven bytes in one read are refused, as a read's nine are.
        QTest::newRow("more bytes in the same read") << Attempts{{{0.1, "OK----X"}}, {{0.1, "OK----X"}}, {{0.1, "OK----X"}}} << false << 3;
        QTest::newRow("other text") << Attempts{{{0.1, "FAIL--"}}, {{0.1, "OK----"}}} << true << 2;
        QTest::newRow("too short") << Attempts{{{0.1, "OK---"}}, {{0.1, "OK---"}}, {{0.1, "OK---"}}} << false << 3;
        // An acknowledgement after the time-out still acknowledges that same store: the retry of
        // it takes it.
        QTest::newRow("late reply counts for the retry") << Attempts{{{1.2, "OK----"}}, {}, {}} << true << 2;
        QTest::newRow("late reply, then one in time") << Attempts{{{1.2, "OK----"}}, {{0.1, "OK----"}}} << true << 2;
        QTest::newRow("silence") << Attempts{} << false << 3;
    }
    void storeReplies()
    {
        QFETCH(Attempts, attempts);
        QFETCH(bool, ok);
        QFETCH(int, writes);
        Link link(attempts);
        QCOMPARE(link.mpi.ScriviLoc(1, 305419896, "X", " ", " ", " ", 0), ok);
        QCOMPARE(link.serial.writes.size(), writes);
        // Every retry resends the same twelve bytes unchanged.
        for (const QByteArray &w : link.serial.writes)
            QCOMPARE(w, Hex("264D4D123456782D012D0000"));
        // Three attempts of 1 s, one right after the other.
        if (QTest::currentDataTag() == QLatin1String("silence")) {
            // Silence costs three attempts of 1 s each: just over 3 s in all, with the third write
            // about 2 s after the first.
            QVERIFY2(link.clock.Elapsed() > 3.0 && link.clock.Elapsed() < 3.05, qPrintable(QString::number(link.clock.Elapsed())));
            QVERIFY2(link.serial.writeTimes[2] - link.serial.writeTimes[0] < 2.02, qPrintable(QString::number(link.serial.writeTimes[2])));
        }
    }

    // A port that vanishes during a read throws SerialError out of LeggiLoc instead of giving
    // false.
    void serialErrorGoesThrough()
    {
        Link link({});
        link.serial.VanishOnNextInput();
        QByteArray dati;
        QVERIFY_THROWS_EXCEPTION(SerialError, link.mpi.LeggiLoc(1, dati));
    }
};

QTEST_GUILESS_MAIN(TestMpiProtocol)
#include "test_mpiprotocol.moc"
