// The programming-key link: transactions, read and write routines, key commands, on the fake
// clock with a scripted serial control.
#include "protocol/KeyProtocol.h"
#include "serial/DeviceLink.h"
#include "support/FakeClock.h"
#include "support/ScriptedSerial.h"
#include "support/sim/KeyModel.h"

#include <QtTest>

using Chunks = QList<ScriptedSerial::Chunk>;

namespace {
// A frame as the program sends it to the key.
constexpr auto Frame = &sim::KeyModel::Frame;

// The key's answer to a frame: two bytes, the address (0x01 for the count) and the value.
QByteArray Reply(uint8_t first, uint8_t second)
{
    const char bytes[] = {char(first), char(second)};
    return QByteArray(bytes, 2);
}

// Answers the n-th request with the n-th reply (an empty reply is silence), 10 ms after it.
ScriptedSerial::Responder RepliesInTurn(QList<QByteArray> replies)
{
    auto queue = std::make_shared<QList<QByteArray>>(std::move(replies));
    return [queue](const QByteArray &) -> Chunks {
        if (queue->isEmpty())
            return {};
        const QByteArray r = queue->takeFirst();
        if (r.isEmpty())
            return {};
        return {{0.01, r}};
    };
}
} // namespace

Q_DECLARE_METATYPE(Chunks)

class TestKeyProtocol : public QObject {
    Q_OBJECT
private slots:
    void transaction_data()
    {
        QTest::addColumn<Chunks>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("minElapsed");
        QTest::addColumn<double>("maxElapsed");
        QTest::newRow("two bytes") << Chunks{{0.02, Reply(0xAF, 0x2E)}} << true << 0.02 << 0.021;
        QTest::newRow("split in two reads, joined")
            << Chunks{{0.02, Reply(0xAF, 0x2E).left(1)}, {0.03, Reply(0xAF, 0x2E).mid(1)}} << true << 0.03 << 0.031;
        // Pieces further apart than one answer's pieces come cannot be told from the start of
        // another answer and the start of this one: no value is taken from them.
        const double judged = DeviceLink::kPieceGap + DeviceLink::kHandOver;
        QTest::newRow("pieces far apart fail")
            << Chunks{{0.02, Reply(0xAF, 0x2E).left(1)}, {0.6, Reply(0xAF, 0x2E).mid(1)}} << false << 0.6 << 0.601 + judged;
        QTest::newRow("three bytes at once fail") << Chunks{{0.02, Reply(0xAF, 0x2E) + '\0'}} << false << 0.02 << 0.021;
        QTest::newRow("one byte then three in one read fail")
            << Chunks{{0.02, Reply(0xAF, 0x2E).left(1)}, {0.03, Reply(0xAF, 0x2E).mid(1) + '\0'}} << false << 0.03 << 0.031 + judged;
        QTest::newRow("late reply at 1.4 s still counts") << Chunks{{1.4, Reply(0xAF, 0x2E)}} << true << 1.4 << 1.401;
        QTest::newRow("reply at 1.6 s is too late") << Chunks{{1.6, Reply(0xAF, 0x2E)}} << false << 1.5 << 1.52;
        QTest::newRow("one byte only") << Chunks{{0.02, Reply(0xAF, 0x2E).left(1)}} << false << 1.5 << 1.52;
        QTest::newRow("silence") << Chunks{} << false << 1.5 << 1.52;
    }
    void transaction()
    {
        QFETCH(Chunks, reply);
        QFETCH(bool, ok);
        QFETCH(double, minElapsed);
        QFETCH(double, maxElapsed);
        FakeClock clock(40000.0);
        ScriptedSerial serial(clock, [&](const QByteArray &) { return reply; });
        serial.SetPortOpen(true);
        KeyProtocol key(serial, clock);

        uint8_t b1 = 0x20, b2 = 0xAF, b3 = 0x00;
        const double before = clock.Elapsed();
        QCOMPARE(key.InviaCmd(b1, b2, b3), ok);
        const double took = clock.Elapsed() - before;
        QVERIFY2(took >= minElapsed && took <= maxElapsed, qPrintable(QString::number(took)));
        QCOMPARE(serial.writes, QList<QByteArray>{Frame(0x20, 0xAF, 0x00)});
        QCOMPARE(b1, uint8_t(0x20));
        if (ok) {
            QCOMPARE(b2, uint8_t(0xAF));
            QCOMPARE(b3, uint8_t(0x2E));
        } else {
            QCOMPARE(b2, uint8_t(0xAF)); // unchanged
            QCOMPARE(b3, uint8_t(0x00));
        }
    }

    void reads_data()
    {
        QTest::addColumn<QString>("routine");
        QTest::addColumn<int>("arg");
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("tries");
        using L = QList<QByteArray>;
        const QByteArray S = Frame(0x53, 0, 0);
        QTest::newRow("count 4") << "NumCH" << 0 << L{Reply(1, 4)} << S << 4 << 1;
        QTest::newRow("count: bad, bad, then 1") << "NumCH" << 0 << L{Reply(1, 0), Reply(1, 5), Reply(1, 1)} << S << 1 << 3;
        QTest::newRow("count: three bad") << "NumCH" << 0 << L{Reply(1, 0), Reply(1, 5), Reply(2, 3)} << S << -1 << 3;
        const QByteArray T = Frame(0x20, 0xAF, 0);
        QTest::newRow("time 46 -> 3 sec.") << "Tempo" << 0 << L{Reply(0xAF, 0x2E)} << T << 1 << 1;
        QTest::newRow("time 16 -> 1 sec.") << "Tempo" << 0 << L{Reply(0xAF, 0x10)} << T << 0 << 1;
        QTest::newRow("time 128 -> 8 sec.") << "Tempo" << 0 << L{Reply(0xAF, 0x80)} << T << 2 << 1;
        QTest::newRow("time 228 -> 15 sec.") << "Tempo" << 0 << L{Reply(0xAF, 0xE4)} << T << 3 << 1;
        QTest::newRow("time 100 in range -> 1 sec.") << "Tempo" << 0 << L{Reply(0xAF, 0x64)} << T << 0 << 1;
        QTest::newRow("time 15 below range") << "Tempo" << 0 << L{Reply(0xAF, 0x0F), Reply(0xAF, 0x0F), Reply(0xAF, 0x0F)} << T << -1 << 3;
        QTest::newRow("time 229 above range, then good")
            << "Tempo" << 0 << L{Reply(0xAF, 0xE5), Reply(0xAF, 0x80)} << T << 2 << 2;
        QTest::newRow("time: wrong address") << "Tempo" << 0 << L{Reply(0xAE, 0x2E), Reply(0xAE, 0x2E), Reply(0xAE, 0x2E)} << T << -1 << 3;
        const QByteArray Z = Frame(0x20, 0xAE, 0);
        QTest::newRow("buzzer 2 -> OFF") << "Buzzer" << 0 << L{Reply(0xAE, 2)} << Z << 1 << 1;
        QTest::newRow("buzzer 1 -> ON") << "Buzzer" << 0 << L{Reply(0xAE, 1)} << Z << 0 << 1;
        QTest::newRow("buzzer 0 bad") << "Buzzer" << 0 << L{Reply(0xAE, 0), Reply(0xAE, 0), Reply(0xAE, 3)} << Z << -1 << 3;
        QTest::newRow("blue LED 3 bad") << "Led" << 1 << L{Reply(0xAD, 3), Reply(0xAD, 3), Reply(0xAD, 3)} << Frame(0x20, 0xAD, 0) << -1 << 3;
        QTest::newRow("blue LED lit") << "Led" << 1 << L{Reply(0xAD, 1)} << Frame(0x20, 0xAD, 0) << 1 << 1;
        QTest::newRow("orange LED unlit") << "Led" << 0 << L{Reply(0xAC, 2)} << Frame(0x20, 0xAC, 0) << 2 << 1;
        QTest::newRow("mode C 3") << "Modo" << 3 << L{Reply(0xAA, 3)} << Frame(0x20, 0xAA, 0) << 3 << 1;
        QTest::newRow("mode D 0 bad, then 2") << "Modo" << 4 << L{Reply(0xAB, 0), Reply(0xAB, 2)} << Frame(0x20, 0xAB, 0) << 2 << 2;
        QTest::newRow("mode A 4 bad") << "Modo" << 1 << L{Reply(0xA8, 4), Reply(0xA8, 4), Reply(0xA8, 4)} << Frame(0x20, 0xA8, 0) << -1 << 3;
    }
    void reads()
    {
        QFETCH(QString, routine);
        QFETCH(int, arg);
        QFETCH(QList<QByteArray>, replies);
        QFETCH(QByteArray, request);
        QFETCH(int, expected);
        QFETCH(int, tries);
        FakeClock clock(40000.0);
        ScriptedSerial serial(clock, RepliesInTurn(replies));
        serial.SetPortOpen(true);
        KeyProtocol key(serial, clock);
        int got = 0;
        if (routine == "NumCH")
            got = key.LeggiNumCH();
        else if (routine == "Tempo")
            got = key.LeggiTempo();
        else if (routine == "Buzzer")
            got = key.LeggiBuzzer();
        else if (routine == "Led")
            got = key.LeggiLed(int16_t(arg));
        else
            got = key.LeggiModoCH(int16_t(arg));
        QCOMPARE(got, expected);
        QCOMPARE(serial.writes, QList<QByteArray>(tries, request));
    }

    // Bytes pending before a transaction answer nothing it asks: its flush drops them, and the
    // line is let fall quiet before the request goes out (a few milliseconds).
    void staleInputBeforeATransactionIsDiscarded()
    {
        FakeClock clock(40000.0);
        ScriptedSerial serial(clock, [](const QByteArray &) { return Chunks{{0.02, Reply(0xAF, 0x2E)}}; });
        serial.SetPortOpen(true);
        serial.Inject(Reply(0xAF, 0x10));
        KeyProtocol key(serial, clock);
        uint8_t b1 = 0x20, b2 = 0xAF, b3 = 0x00;
        QVERIFY(key.InviaCmd(b1, b2, b3));
        QCOMPARE(b3, uint8_t(0x2E));
        // Bytes of unknown age may be the start of something still coming: the line lets it
        // be quiet once before the request.
        QVERIFY2(clock.Elapsed() < 0.021 + DeviceLink::kPieceGap + DeviceLink::kHandOver, qPrintable(QString::number(clock.Elapsed())));
    }

    // Each try waits its 1.5 s, and the next one follows at once.
    void silentReadGivesUpAfterThreeTries()
    {
        FakeClock clock(40000.0);
        ScriptedSerial serial(clock);
        serial.SetPortOpen(true);
        KeyProtocol key(serial, clock);
        QCOMPARE(key.LeggiNumCH(), int16_t(-1));
        QCOMPARE(serial.writes.size(), 3);
        QVERIFY2(clock.Elapsed() > 4.5 - 1e-6 && clock.Elapsed() < 4.55, qPrintable(QString::number(clock.Elapsed())));
        for (int i = 1; i < 3; ++i) {
            const double gap = serial.writeTimes[i] - serial.writeTimes[i - 1];
            QVERIFY2(gap > 1.5 && gap < 1.52, qPrintable(QString::number(gap)));
        }
    }

    void writes_data()
    {
        QTest::addColumn<QString>("routine");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<int>("tries");
        using L = QList<QByteArray>;
        QTest::newRow("time 15 sec.") << "Tempo" << 3 << 0 << L{Reply(0xAF, 0xE4)} << Frame(0xA0, 0xAF, 0xE4) << true << 1;
        QTest::newRow("time: wrong echo, then right")
            << "Tempo" << 3 << 0 << L{Reply(0xAF, 0x10), Reply(0xAF, 0xE4)} << Frame(0xA0, 0xAF, 0xE4) << true << 2;
        QTest::newRow("time: no selection writes 0") << "Tempo" << -1 << 0 << L{Reply(0xAF, 0x00)} << Frame(0xA0, 0xAF, 0x00) << true << 1;
        QTest::newRow("time 1 sec.") << "Tempo" << 0 << 0 << L{Reply(0xAF, 0x10)} << Frame(0xA0, 0xAF, 0x10) << true << 1;
        QTest::newRow("buzzer OFF") << "Buzzer" << 1 << 0 << L{Reply(0xAE, 2)} << Frame(0xA0, 0xAE, 2) << true << 1;
        QTest::newRow("buzzer: no selection") << "Buzzer" << -1 << 0 << L{Reply(0xAE, 0)} << Frame(0xA0, 0xAE, 0) << true << 1;
        QTest::newRow("blue LED lit") << "Led" << 1 << 1 << L{Reply(0xAD, 1)} << Frame(0xA0, 0xAD, 1) << true << 1;
        QTest::newRow("orange LED unlit") << "Led" << 0 << 0 << L{Reply(0xAC, 2)} << Frame(0xA0, 0xAC, 2) << true << 1;
        QTest::newRow("mode B OFF") << "Modo" << 2 << 3 << L{Reply(0xA9, 3)} << Frame(0xA0, 0xA9, 3) << true << 1;
        QTest::newRow("mode: echo of another address x3")
            << "Modo" << 1 << 2 << L{Reply(0xA9, 2), Reply(0xA9, 2), Reply(0xA9, 2)} << Frame(0xA0, 0xA8, 2) << false << 3;
        QTest::newRow("buzzer: silence") << "Buzzer" << 0 << 0 << L{} << Frame(0xA0, 0xAE, 1) << false << 3;
    }
    void writes()
    {
        QFETCH(QString, routine);
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(QList<QByteArray>, replies);
        QFETCH(QByteArray, request);
        QFETCH(bool, expected);
        QFETCH(int, tries);
        FakeClock clock(40000.0);
        ScriptedSerial serial(clock, RepliesInTurn(replies));
        serial.SetPortOpen(true);
        KeyProtocol key(serial, clock);
        bool got = false;
        if (routine == "Tempo")
            got = key.ScriviTempo(a);
        else if (routine == "Buzzer")
            got = key.ScriviBuzzer(a);
        else if (routine == "Led")
            got = key.ScriviLed(int16_t(a), b != 0);
        else
            got = key.ScriviModoCH(int16_t(a), uint8_t(b));
        QCOMPARE(got, expected);
        QCOMPARE(serial.writes, QList<QByteArray>(tries, request));
    }

    void keyCommands_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<Chunks>("reply");
        QTest::addColumn<double>("minElapsed");
        QTest::addColumn<double>("maxElapsed");
        QTest::newRow("on, answered") << true << Chunks{{0.03, "OK"}} << 0.03 << 0.031;
        QTest::newRow("on, never answered: half a second") << true << Chunks{} << 0.5 << 0.52;
        QTest::newRow("on, one character: half a second") << true << Chunks{{0.03, "O"}} << 0.5 << 0.52;
        QTest::newRow("off, answered late") << false << Chunks{{0.7, "OK"}} << 0.5 << 0.52;
        QTest::newRow("off, odd answer ends it") << false << Chunks{{0.1, "??????"}} << 0.1 << 0.101;
    }
    void keyCommands()
    {
        QFETCH(bool, on);
        QFETCH(Chunks, reply);
        QFETCH(double, minElapsed);
        QFETCH(double, maxElapsed);
        FakeClock clock(40000.0);
        ScriptedSerial serial(clock, [&](const QByteArray &) { return reply; });
        serial.SetPortOpen(true);
        KeyProtocol key(serial, clock);
        const int inputsBefore = serial.inputCalls;
        on ? key.KeyOn() : key.KeyOff();
        QVERIFY2(clock.Elapsed() >= minElapsed && clock.Elapsed() <= maxElapsed, qPrintable(QString::number(clock.Elapsed())));
        QCOMPARE(serial.writes, QList<QByteArray>{on ? QByteArray("&ON") : QByteArray("&OF")});
        QVERIFY(serial.inputCalls > inputsBefore); // the flush before the command
    }

    // The start of the load sequence: the answer to 'P' (here one that looks like a channel
    // count of 3) is not read by 'P' and is thrown away by the flush of the count request.
    void answerToPIsDiscardedByNextFlush()
    {
        FakeClock clock(40000.0);
        sim::KeyModel k; // a transmitter with 2 channels
        k.OverrideNext(1, sim::Fault::Garbage(Reply(0x01, 0x03)), sim::Equals(Frame(0x50, 0, 0)));
        ScriptedSerial serial(clock);
        serial.SetDevice(k);
        serial.SetPortOpen(true);
        KeyProtocol key(serial, clock);
        key.KeyOn();
        key.Pausa(100);
        const int inputs = serial.inputCalls;
        key.InviaP();
        QCOMPARE(serial.inputCalls, inputs); // no flush, no read
        key.Pausa(100);
        clock.Advance(0.02); // a busy machine goes on a little after the pause
        // That answer was owed to 'P', and nobody judges the answers to "&ON" and 'P': the line is
        // clean after them, and each transaction takes only the time of its 5 characters on the
        // line (9600 baud here), with no wait for a quiet line.
        const double lineTime = 5 * 10.0 / 9600 + 0.0005;
        double before = clock.Elapsed();
        QCOMPARE(key.LeggiNumCH(), int16_t(2));
        QVERIFY2(clock.Elapsed() - before < lineTime, qPrintable(QString::number(clock.Elapsed() - before)));
        QCOMPARE(serial.writes, (QList<QByteArray>{"&ON", Frame(0x50, 0, 0), Frame(0x53, 0, 0)}));
        before = clock.Elapsed();
        QVERIFY(key.LeggiTempo() >= 0);
        QVERIFY2(clock.Elapsed() - before < lineTime, qPrintable(QString::number(clock.Elapsed() - before)));
    }

    void pauseWaitsItsMilliseconds()
    {
        FakeClock clock(40000.0);
        ScriptedSerial serial(clock);
        KeyProtocol key(serial, clock);
        key.Pausa(100);
        QVERIFY(clock.Elapsed() >= 0.1 && clock.Elapsed() < 0.11);
    }

    // The time of day passing midnight ends every wait on it at once; the exchange is judged on
    // what had come by then.
    void midnightEndsTheWaits()
    {
        FakeClock clock(86399.9);
        ScriptedSerial serial(clock);
        serial.SetPortOpen(true);
        KeyProtocol key(serial, clock);
        uint8_t b1 = 0x53, b2 = 0, b3 = 0;
        QVERIFY(!key.InviaCmd(b1, b2, b3));
        QVERIFY2(clock.Elapsed() < 0.25, qPrintable(QString::number(clock.Elapsed())));

        // (A new link: the last one would first wait for the reply it is owed.)
        KeyProtocol fresh(serial, clock);
        clock.Set(86399.95);
        const double t = clock.Elapsed();
        fresh.KeyOff();
        QVERIFY(clock.Elapsed() - t < 0.2);

        clock.Set(86399.98);
        const double t2 = clock.Elapsed();
        key.Pausa(1000);
        QVERIFY(clock.Elapsed() - t2 < 0.1);

        // A reply that came just before midnight still counts.
        clock.Set(86399.9);
        serial.SetResponder([](const QByteArray &) { return Chunks{{0.05, Reply(0x01, 0x03)}}; });
        b1 = 0x53;
        QVERIFY(fresh.InviaCmd(b1, b2, b3));
        QCOMPARE(b3, uint8_t(3));
    }

    void serialErrorGoesThrough()
    {
        FakeClock clock(40000.0);
        ScriptedSerial serial(clock);
        KeyProtocol key(serial, clock); // port closed
        uint8_t b1 = 0x53, b2 = 0, b3 = 0;
        QVERIFY_THROWS_EXCEPTION(SerialError, key.InviaCmd(b1, b2, b3));
    }
};

QTEST_GUILESS_MAIN(TestKeyProtocol)
#include "test_keyprotocol.moc"
