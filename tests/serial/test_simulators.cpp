// The device simulators that other tests rely on, driven through the Qt serial control over
// their pseudo-terminals. Real time: each exchange crosses a real pty. Silence is read from the
// device's log, so no test waits for it; the timing test proves the gaps of split and delayed
// replies. Last, the same device models behind the scripted port, on the fake clock.
#include "serial/PortTable.h"
#include "serial/SerialControl.h"
#include "support/FakeClock.h"
#include "support/RawRead.h"
#include "support/ScriptedSerial.h"
#include "support/sim/KeySimulator.h"
#include "support/sim/MpiSimulator.h"

#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cmath>

using sim::KeySimulator;
using sim::MpiSimulator;

// Registers sim::ReplyOverride with Qt's meta-type system so that faultsReplaceTheReply_data can
// use it as a column type and QFETCH can read it back.
Q_DECLARE_METATYPE(sim::ReplyOverride)

namespace {

// Each int is cut to a char, so zero and values from 0x80 to 0xFF stay as bytes. A string literal
// would stop at its first zero. For example, Bytes({0xA0, 0xAE, 0x00}) gives three bytes, the last
// one zero.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b += char(v);
    return b;
}

// The program side: a ports folder with the device as COM3 and an open serial control.
struct Link {
    // Declared first because members are built in declaration order: the folder must exist before
    // the table reads its path.
    QTemporaryDir dir;
    PortTable table{dir.path()};
    // Built from the table, so it has to come after it; the control looks up COM numbers in this
    // folder.
    std::unique_ptr<ISerialControl> serial = MakeQtSerialControl(table);

    explicit Link(sim::PtyDevice &device, const QString &settings = "19200,N,8,1")
    {
        // The device is linked as COM3 in the folder before the control is told to open port 3, so
        // the port the control opens is this device.
        device.LinkAs(dir.filePath("COM3"));
        serial->SetCommPort(3);
        serial->SetSettings(settings);
        serial->SetPortOpen(true);
    }
    // Flush, write, and collect until `count` bytes or `seconds`.
    QByteArray Exchange(const QByteArray &command, int count, float seconds = 0.5f)
    {
        // The unread input is discarded first, so the read below sees only what answers this
        // command.
        serial->Input();
        serial->Output(command);
        // This can return fewer than `count` bytes if the time runs out. Callers compare the
        // result, so a short reply shows up as a failed comparison rather than a hang.
        return ReadAtLeast(*serial, count, seconds);
    }
    // Writes `command` and returns the device's whole answer as the device logged it, after
    // checking that the program received exactly those bytes. No wait for silence.
    QByteArray Ask(sim::PtyDevice &device, const QByteArray &command)
    {
        // The log size is noted before the write, so the wait below reacts only to an entry added
        // by this command.
        const int before = device.Commands().size();
        serial->Input();
        serial->Output(command);
        // If the device logs nothing, a marker text comes back. It matches no expected reply, so
        // the caller's QCOMPARE fails with a readable value.
        if (!device.WaitFor([&] { return device.Commands().size() > before; }))
            return "<no command>";
        // The expected bytes come from the device's own log. A silent reply is therefore known to
        // be empty at once, without waiting out a timeout.
        const QByteArray answer = device.Commands().last().reply.Bytes();
        if (!answer.isEmpty()) {
            // Up to 1 s is allowed for the logged answer to reach the program. A mismatch comes
            // back as a marker holding the hex of what arrived.
            const QByteArray got = ReadAtLeast(*serial, int(answer.size()), 1.0);
            if (got != answer)
                return "<received " + got.toHex() + ">";
        }
        return answer;
    }
};

} // namespace

class TestSimulators : public QObject {
    Q_OBJECT
private slots:
    // --- programming key -------------------------------------------------------------------

    void keyAnswersByProtocol_data()
    {
        // Each row pairs a command with the key's full reply. An empty reply means the key stays
        // silent.
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("identification") << QByteArray("&IC") << QByteArray("ZENTROVA");
        QTest::newRow("key on") << QByteArray("&ON") << QByteArray("OK");
        QTest::newRow("channel count") << Bytes({0x53, 0, 0}) << Bytes({0x01, 0x03});
        QTest::newRow("mode of channel C") << Bytes({0x20, 0xAA, 0}) << Bytes({0xAA, 0x03});
        QTest::newRow("orange LED") << Bytes({0x20, 0xAC, 0}) << Bytes({0xAC, 0x01});
        QTest::newRow("blue LED") << Bytes({0x20, 0xAD, 0}) << Bytes({0xAD, 0x02});
        QTest::newRow("buzzer") << Bytes({0x20, 0xAE, 0}) << Bytes({0xAE, 0x02});
        QTest::newRow("time") << Bytes({0x20, 0xAF, 0}) << Bytes({0xAF, 0x80});
        // The write rows expect an echo of the address and value bytes that were written,
        // including a value of zero.
        QTest::newRow("write echoes") << Bytes({0xA0, 0xAF, 0xE4}) << Bytes({0xAF, 0xE4});
        QTest::newRow("write of 0 echoes") << Bytes({0xA0, 0xAE, 0x00}) << Bytes({0xAE, 0x00});
        // A value byte equal to '&' must not start a text command: the three bytes are still taken
        // as one frame.
        QTest::newRow("'&' as value byte is still a frame") << Bytes({0xA0, 0xAF, '&'}) << Bytes({0xAF, '&'});
        QTest::newRow("P request") << Bytes({0x50, 0, 0}) << Bytes({0x50, 0x00});
        QTest::newRow("unknown address") << Bytes({0x20, 0xA7, 0}) << QByteArray();
        QTest::newRow("unknown command") << Bytes({0x99, 0xAF, 0}) << QByteArray();
    }
    void keyAnswersByProtocol()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, reply);
        KeySimulator key;
        sim::Transmitter tx;
        tx.channels = 3;
        // These values make each read row distinct. "mode of channel C" reads the third entry (3),
        // "orange LED" reads 1, "blue LED" and "buzzer" read 2, "time" reads 128 (0x80), and
        // "channel count" answers with 3.
        tx.modes = {1, 2, 3, 1};
        tx.ledOrange = 1;
        tx.ledBlue = 2;
        tx.buzzer = 2;
        tx.time = 128;
        key.SetTransmitter(tx);
        Link link(key);
        // Ask also checks that the program received exactly the logged reply.
        QCOMPARE(link.Ask(key, command), reply);
        // Exactly one logged command shows that the bytes were parsed as a single unit, not split
        // or merged.
        QCOMPARE(key.CommandBytes(), QList<QByteArray>{command});
        // The baud logged with each command shows that the Link's 19200 setting reached the
        // device.
        QCOMPARE(key.Commands().first().baud, 19200);
    }

    void keyKeepsWhatIsWrittenAndTracksOnOff()
    {
        KeySimulator key;
        Link link(key);
        // A new key starts switched off; "&ON" turns it on, and its "OK" is the two bytes awaited
        // below.
        QVERIFY(!key.KeyOn());
        link.Exchange("&ON", 2);
        QVERIFY(key.KeyOn());
        QCOMPARE(link.Exchange(KeySimulator::Frame(0xA0, 0xA9, 0x02), 2), Bytes({0xA9, 0x02}));
        // The write to address 0xA9 lands in the second mode entry, and the read two lines below
        // returns it.
        QCOMPARE(key.GetTransmitter().modes[1], uint8_t(2));
        QCOMPARE(link.Exchange(KeySimulator::Frame(0x20, 0xA9, 0), 2), Bytes({0xA9, 0x02}));
        // SetSetting changes the transmitter directly, without any exchange on the line.
        key.SetSetting(0xAF, 46); // a test may change the transmitter between exchanges
        QCOMPARE(link.Exchange(KeySimulator::Frame(0x20, 0xAF, 0), 2), Bytes({0xAF, 46}));
        link.Exchange("&OF", 2);
        QVERIFY(!key.KeyOn());
        // Only the binary frames are listed; the text commands "&ON" and "&OF" are not.
        QCOMPARE(key.Frames(), (QList<QByteArray>{Bytes({0xA0, 0xA9, 0x02}), Bytes({0x20, 0xA9, 0}),
                                                  Bytes({0x20, 0xAF, 0})}));
    }

    void keyWithoutTransmitterAnswersOnlyKeyCommands()
    {
        KeySimulator key;
        // With no transmitter connected, only the text commands are answered.
        key.SetConnected(false);
        key.SetIdReply("ZENTROVA+");
        Link link(key);
        QCOMPARE(link.Ask(key, "&IC"), QByteArray("ZENTROVA+"));
        QCOMPARE(link.Ask(key, KeySimulator::Frame(0x53, 0, 0)), QByteArray());
        QCOMPARE(link.Ask(key, KeySimulator::Frame(0x20, 0xAF, 0)), QByteArray());
        // Both unanswered frames are still logged.
        QCOMPARE(key.Frames().size(), 2);
    }

    void framesWrittenTogetherAreParsedOneByOne()
    {
        // The 'P' request is written without reading its reply; the next frame follows it.
        KeySimulator key;
        Link link(key);
        // Three commands go out in one write; the key must split them itself.
        link.serial->Output("&ON" + KeySimulator::Frame(0x50, 0, 0) + KeySimulator::Frame(0x53, 0, 0));
        QVERIFY(key.WaitForCommands(3));
        QCOMPARE(key.CommandBytes(), (QList<QByteArray>{"&ON", Bytes({0x50, 0, 0}), Bytes({0x53, 0, 0})}));
        // WaitForIdle waits until every reply has gone out, so the concatenated sent bytes can be
        // compared.
        QVERIFY(key.WaitForIdle());
        // The replies keep command order: "OK", then the 'P' answer 0x50 0x00, then the default
        // transmitter's channel count answer 0x01 0x02.
        QCOMPARE(key.SentBytes(), QByteArray("OK") + Bytes({0x50, 0x00, 0x01, 0x02}));
    }

    // --- memory programming interface ----------------------------------------------------

    void interfaceIdentificationLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("40") << 40;
        QTest::newRow("41") << 41;
    }
    void interfaceIdentificationLength()
    {
        QFETCH(int, length);
        MpiSimulator mpi;
        // The default identification is at least 41 bytes long and holds the interface's mark; the
        // rows then set lengths of exactly 40 and 41.
        QVERIFY(MpiSimulator::DefaultIdReply().size() >= 41);
        QVERIFY(MpiSimulator::DefaultIdReply().contains("TUNOR433W01"));
        mpi.SetIdReply(MpiSimulator::IdReplyOfLength(length));
        // The interface is reached at 9600 baud, which the last check confirms was logged.
        Link link(mpi, "9600,N,8,1");
        const QByteArray reply = link.Ask(mpi, "&IC");
        QCOMPARE(reply.size(), length);
        QVERIFY(reply.startsWith("TUNOR433W01"));
        QCOMPARE(mpi.Commands().first().baud, 9600);
    }

    void interfaceReadsLocations_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("location");
        // The image is built from a code, a channel byte and a counter; the interface sends it
        // back unchanged for location 1.
        const QByteArray image = MpiSimulator::Image(0x12345678, 0x05, 258);
        // The address is the location times 8, sent high byte first. Location 1 gives 0x00 0x08,
        // location 32 gives 256 (0x01 0x00), and location 1000 gives 8000 (0x1F 0x40).
        QTest::newRow("location 1 holds a code") << Bytes({'&', 'R', 'D', 0x00, 0x08}) << image << 1;
        QTest::newRow("location 32 empty") << Bytes({'&', 'R', 'D', 0x01, 0x00}) << MpiSimulator::EmptyImage() << 32;
        QTest::newRow("location 1000 failing") << Bytes({'&', 'R', 'D', 0x1F, 0x40}) << QByteArray("FAIL-MEM") << 1000;
        // Address 0, an address that is not a multiple of 8, and 8008 (location 1001) are all
        // refused with "FAIL-MEM", and the read is logged as location 0.
        QTest::newRow("address 0") << Bytes({'&', 'R', 'D', 0x00, 0x00}) << QByteArray("FAIL-MEM") << 0;
        QTest::newRow("address not a multiple of 8") << Bytes({'&', 'R', 'D', 0x00, 0x09}) << QByteArray("FAIL-MEM") << 0;
        QTest::newRow("address past location 1000") << Bytes({'&', 'R', 'D', 0x1F, 0x48}) << QByteArray("FAIL-MEM") << 0;
    }
    void interfaceReadsLocations()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, reply);
        QFETCH(int, location);
        MpiSimulator mpi;
        // Location 1 holds an image and location 1000 is set to fail, so each row hits a different
        // branch of the read.
        mpi.SetLocation(1, MpiSimulator::Image(0x12345678, 0x05, 258));
        mpi.SetLocationFailing(1000);
        Link link(mpi);
        // This confirms that ReadCommand encodes location 32 the same way as the hand-written row.
        QCOMPARE(MpiSimulator::ReadCommand(32), Bytes({'&', 'R', 'D', 0x01, 0x00}));
        QCOMPARE(link.Ask(mpi, command), reply);
        // Exactly one read is logged per command, with 0 standing for an address that names no
        // location.
        QCOMPARE(mpi.Reads(), QList<int>{location});
    }

    void interfaceAcknowledgesAndLogsStores()
    {
        MpiSimulator mpi;
        Link link(mpi);
        // The payload is four code bytes, '-', the channel byte, '-', then two counter bytes, high
        // byte first: 0x01 0x02 gives 258.
        const QByteArray payload = Bytes({0x12, 0x34, 0x56, 0x78, '-', 0x05, '-', 0x01, 0x02});
        QCOMPARE(link.Ask(mpi, "&MM" + payload), QByteArray("OK----"));
        // A payload without its separators is not acknowledged.
        QCOMPARE(link.Ask(mpi, "&MM" + Bytes({0, 0, 0, 1, '+', 1, '+', 0, 0})), QByteArray());
        const auto stores = mpi.Stores();
        QCOMPARE(stores.size(), 2);
        QCOMPARE(stores[0].payload, payload);
        QVERIFY(stores[0].wellFormed);
        QCOMPARE(stores[0].code, 0x12345678u);
        QCOMPARE(stores[0].channels, uint8_t(0x05));
        QCOMPARE(stores[0].counter, uint16_t(258));
        QVERIFY(!stores[1].wellFormed);
        // A store carries no location, so location 1 keeps its empty image.
        QCOMPARE(mpi.Location(1), MpiSimulator::EmptyImage()); // a store names no location
    }

    void interfaceSkipsGarbageAndDropsUnfinishedCommands()
    {
        MpiSimulator mpi;
        // An unfinished command is dropped after this gap.
        mpi.SetResyncGap(100);
        Link link(mpi);
        // The leading "xyz" is logged as an unrecognised command. The "&IC" that follows is still
        // answered in full.
        QCOMPARE(link.Exchange("xyz&IC", 45), MpiSimulator::DefaultIdReply());
        // The length is given explicitly because the fragment ends in a zero byte. It lacks one
        // address byte.
        link.serial->Output(QByteArray("&RD\x00", 4));
        // The missing address byte never comes: the fragment is dropped after the gap...
        QVERIFY(mpi.WaitForCommands(3));
        QCOMPARE(link.Exchange(MpiSimulator::ReadCommand(2), 8), MpiSimulator::EmptyImage());
        // ...so the next command is understood.
        const auto commands = mpi.Commands();
        QCOMPARE(commands.size(), 4);
        QCOMPARE(commands[0].bytes, QByteArray("xyz"));
        QVERIFY(!commands[0].recognised);
        // The fragment is logged as it came and marked unrecognised. It is not joined to the bytes
        // of the next read.
        QCOMPARE(commands[2].bytes, QByteArray("&RD\x00", 4));
        QVERIFY(!commands[2].recognised);
        QVERIFY(commands[3].recognised);
    }

    // --- faults and scheduling (shared by every simulator) --------------------------------

    void faultsReplaceTheReply_data()
    {
        // A fault is a callable that maps the command and the normal reply to the reply actually
        // sent. Here it is applied directly, with no device involved.
        QTest::addColumn<sim::ReplyOverride>("fault");
        QTest::addColumn<QByteArrayList>("parts");  // the stretches sent
        QTest::addColumn<QList<int>>("delays");     // and their delays in ms
        QTest::newRow("silence") << sim::Fault::Silence() << QByteArrayList{} << QList<int>{};
        QTest::newRow("garbage") << sim::Fault::Garbage("??") << QByteArrayList{"??"} << QList<int>{20};
        // The normal reply is "ZENTROVA" after 20 ms. TooShort(1) drops its last byte, and
        // TooShort(8) drops all eight, leaving no parts at all.
        QTest::newRow("too short") << sim::Fault::TooShort(1) << QByteArrayList{"ZENTROV"} << QList<int>{20};
        QTest::newRow("too short to nothing") << sim::Fault::TooShort(8) << QByteArrayList{} << QList<int>{};
        QTest::newRow("too long") << sim::Fault::TooLong("!") << QByteArrayList{"ZENTROVA!"} << QList<int>{20};
        // Split(100, 3) sends the first 3 bytes at the normal 20 ms and the rest in a second part
        // with a delay of 100. Late(400) turns 20 into 420.
        QTest::newRow("split") << sim::Fault::Split(100, 3) << QByteArrayList{"ZEN", "TROVA"} << QList<int>{20, 100};
        QTest::newRow("late") << sim::Fault::Late(400) << QByteArrayList{"ZENTROVA"} << QList<int>{420};
    }
    void faultsReplaceTheReply()
    {
        QFETCH(sim::ReplyOverride, fault);
        QFETCH(QByteArrayList, parts);
        QFETCH(QList<int>, delays);
        const sim::Reply reply = fault("&IC", sim::Reply::After(20, "ZENTROVA"));
        QByteArrayList gotParts;
        QList<int> gotDelays;
        for (const sim::ReplyPart &p : reply.parts) {
            gotParts << p.bytes;
            gotDelays << p.delayMs;
        }
        QCOMPARE(gotParts, parts);
        QCOMPARE(gotDelays, delays);
    }

    void splitAndLateRepliesKeepTheirTiming()
    {
        KeySimulator key;
        // The override applies to one command only, so the later "&ON" gets the normal reply.
        key.OverrideNext(1, sim::Fault::Split(150, 3));
        Link link(key);
        link.serial->Output("&IC");
        // The wait is for 8 sent bytes, that is, both parts of the split identification.
        QVERIFY(key.WaitForSent(8));
        auto sent = key.Sent();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].bytes, QByteArray("ZEN"));
        QCOMPARE(sent[1].bytes, QByteArray("TROVA"));
        const double arrival = key.Commands().first().t;
        QVERIFY(sent[0].t - arrival < 0.05);
        // The gap between the two parts must be at least the 150 ms of the split. The measured gap
        // is printed if it is not.
        QVERIFY2(sent[1].t - sent[0].t >= 0.15, qPrintable(QString::number(sent[1].t - sent[0].t)));

        // The log is cleared so that Sent() and Commands().first() refer only to the "&ON"
        // exchange.
        key.ClearLog();
        key.SetReplyDelay(200);
        link.serial->Output("&ON");
        QVERIFY(key.WaitForSent(2));
        sent = key.Sent();
        QVERIFY(sent[0].t - key.Commands().first().t >= 0.2);
    }

    void overridesCountAndFilter()
    {
        KeySimulator key;
        const QByteArray write = KeySimulator::Frame(0xA0, 0xAA, 0x02);
        // The write of channel C fails twice (a wrong echo, then nothing); other frames pass.
        key.OverrideNext(1, sim::Fault::Garbage(Bytes({0xAA, 0x01})), sim::StartsWith(write.left(2)));
        key.OverrideNext(1, sim::Fault::Silence(), sim::StartsWith(write.left(2)));
        Link link(key);
        QCOMPARE(link.Ask(key, KeySimulator::Frame(0xA0, 0xA9, 0x03)), Bytes({0xA9, 0x03}));
        // The first matching write gets the first queued fault (a wrong echo), the second gets
        // silence, and the third gets the real echo.
        QCOMPARE(link.Ask(key, write), Bytes({0xAA, 0x01}));
        QCOMPARE(link.Ask(key, write), QByteArray());
        QCOMPARE(link.Ask(key, write), Bytes({0xAA, 0x02}));
        // The device handled every write, whatever was answered.
        QCOMPARE(key.GetTransmitter().modes[2], uint8_t(2));
        const auto commands = key.Commands();
        // The log records the overridden reply, not the one the device would have made.
        QCOMPARE(commands[1].reply.Bytes(), Bytes({0xAA, 0x01}));
        QVERIFY(commands[2].reply.IsSilence());
    }

    void nothingCarriesOverFromOneOpenOfThePortToTheNext()
    {
        KeySimulator key;
        Link link(key);
        // The test waits until the device sees the port open, so the unsolicited bytes are sent on
        // an open line.
        QVERIFY(key.WaitFor([&] { return key.PortOpen(); }));
        // Input the program left unread is gone once it closes the port.
        key.Send("stale");
        QVERIFY(key.WaitForSent(5));
        QThread::msleep(20); // let the bytes reach the program's side of the line
        // Closing the port must throw away the unread "stale" bytes.
        link.serial->SetPortOpen(false);
        QVERIFY(key.WaitFor([&] { return !key.PortOpen(); }));
        // A reply that comes while the port is closed is lost.
        key.Send("late", 10);
        QVERIFY(key.WaitFor([&] { return key.Sent().size() == 2; }));
        // Bytes sent while no one holds the port open are logged as not delivered.
        QVERIFY(!key.Sent().last().delivered);
        link.serial->SetPortOpen(true);
        // Writing nothing and reading for 0.1 s after reopening must yield nothing: neither
        // "stale" nor "late" survives.
        QCOMPARE(link.Exchange("", 1, 0.1f), QByteArray());
        QCOMPARE(link.Exchange("&IC", 8), QByteArray("ZENTROVA"));
        const auto events = key.PortEvents();
        QCOMPARE(events.size(), 3);
        QVERIFY(events[0].open && !events[1].open && events[2].open);
        // No command came before the reopen, so the first command is the later "&IC", and the
        // close precedes it.
        QVERIFY(events[1].t < key.Commands().first().t);
    }

    void vanishingFromAHandlerEndsTheDevice()
    {
        KeySimulator key;
        // The handler makes the device vanish from inside its own reply. The "late" reply it
        // returns must then never be sent, as the last check shows.
        key.OverrideNext(1, [&key](const QByteArray &, const sim::Reply &) {
            key.Vanish();
            return sim::Reply::Now("late");
        }, sim::Equals("&OF"));
        Link link(key);
        QCOMPARE(link.Exchange("&IC", 8), QByteArray("ZENTROVA"));
        link.serial->Output("&OF");
        // After vanishing, the device reports a baud of 0.
        QVERIFY(key.WaitFor([&] { return key.Vanished() && key.Baud() == 0; }));
        // With the device gone, reading through the control must throw SerialError somewhere in
        // the block.
        QVERIFY_THROWS_EXCEPTION(SerialError, {
            link.serial->Input();
            link.serial->Input();
        });
        QCOMPARE(key.SentBytes(), QByteArray("ZENTROVA"));
    }

    // --- the models behind the scripted port ------------------------------------------------

    // A reply comes at line speed: its first character one character time after the request is
    // in, each next one a character time later; a split reply's rest comes its gap later.
    void scriptedPortAnswersAtLineSpeed()
    {
        FakeClock clock(1000.0);
        sim::MpiModel mpi;
        const QByteArray image = sim::MpiModel::Image(0x12345678, 0x05, 258);
        mpi.SetLocation(1, image);
        mpi.SetLocation(2, image);
        // Only the read of location 2 is split, so the read of location 1 gives plain timing to
        // compare against.
        mpi.OverrideNext(1, sim::Fault::Split(150, 3), sim::Equals(sim::MpiModel::ReadCommand(2)));
        ScriptedSerial serial(clock);
        serial.SetSettings("19200,N,8,1");
        serial.SetDevice(mpi);
        serial.SetPortOpen(true);
        // One character time is 10 bits per character (start, 8 data, stop) at 19200 baud, about
        // 0.52 ms.
        const double ct = 10.0 / 19200;
        // Writes `request` and notes when each byte of the reply comes in, after the write.
        const auto arrivals = [&](const QByteArray &request) {
            QList<double> at;
            const double written = clock.Elapsed();
            serial.Output(request);
            // Reading stops after 8 bytes or 100 waits, so a device that sends fewer bytes cannot
            // loop forever.
            for (int waits = 0; at.size() < image.size() && waits < 100; ++waits) {
                serial.WaitForInput(1000);
                // Each byte of a batch gets the same arrival time, the clock reading when the
                // batch is read.
                for (int i = int(serial.Input().size()); i > 0; --i)
                    at << clock.Elapsed() - written;
            }
            return at;
        };
        const auto near = [](double a, double b) { return std::abs(a - b) < 1e-6; };

        const QList<double> plain = arrivals(sim::MpiModel::ReadCommand(1));
        QCOMPARE(plain.size(), 8);
        // The 5-byte request takes 5 character times to go in. Reply byte i then arrives 1 + i
        // character times later, so byte 0 lands at 6 ct and byte 7 at 13 ct.
        for (int i = 0; i < 8; ++i)
            QVERIFY2(near(plain[i], (5 + 1 + i) * ct), qPrintable(QString("byte %1 at %2").arg(i).arg(plain[i])));

        const QList<double> split = arrivals(sim::MpiModel::ReadCommand(2));
        QCOMPARE(split.size(), 8);
        // The first part of the split keeps line speed: the third byte lands at 8 ct, just as in
        // the plain read.
        QVERIFY(near(split[2], (5 + 3) * ct));
        // The rest starts 150 ms after the request is in. Its first byte (byte 3) lands one
        // character time after that, and its fifth byte (byte 7) five character times after.
        QVERIFY2(near(split[3], 5 * ct + 0.150 + ct), qPrintable(QString::number(split[3])));
        QVERIFY(near(split[7], 5 * ct + 0.150 + 5 * ct));
        QCOMPARE(mpi.Reads(), (QList<int>{1, 2}));
    }
};

// Runs the test object without a GUI application, since no window is shown here.
QTEST_GUILESS_MAIN(TestSimulators)
#include "test_simulators.moc"
