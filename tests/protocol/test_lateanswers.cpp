// Whose answer a reply is, on the fake clock, against devices whose answers come late, vary, get
// lost or come twice: every value taken is the one its request asked for, a healthy device costs
// nothing extra, and no wait before a request outlasts an attempt's time-out.
#include "protocol/KeyProtocol.h"
#include "protocol/MpiProtocol.h"
#include "serial/DeviceLink.h"
#include "support/FakeClock.h"
#include "support/ScriptedSerial.h"
#include "support/sim/KeyModel.h"
#include "support/sim/MpiModel.h"

#include <QtTest>

namespace {

enum class Serving { OneAtATime, OwnClocks };
enum class Memory { AllDifferent, MostlyEmpty };

struct Mpi {
    FakeClock clock{1000.0};
    sim::MpiModel device;
    ScriptedSerial serial{clock};
    MpiProtocol mpi{serial, clock};

    Mpi()
    {
        serial.SetSettings("19200,N,8,1");
        serial.SetDevice(device);
        serial.SetPortOpen(true);
    }
};

struct Key {
    FakeClock clock{1000.0};
    sim::KeyModel device;
    ScriptedSerial serial{clock};
    KeyProtocol key{serial, clock};

    Key()
    {
        serial.SetSettings("19200,N,8,1");
        serial.SetDevice(device);
        serial.SetPortOpen(true);
    }
};

// What reading locations 1..n as the code-memory window does cost: the question "Retry ?" is
// answered Yes after the user's `thinkSeconds`.
struct ReadRun {
    int wrong = 0;          // locations whose image is not their own
    int questions = 0;
    int retries = 0;        // requests beyond one per location
    double longestWait = 0; // from a read's start to its first request
};

ReadRun ReadAll(Mpi &m, int n, double thinkSeconds)
{
    ReadRun run;
    for (int i = 1; i <= n; ++i) {
        QByteArray image;
        for (;;) {
            const double start = m.clock.Elapsed();
            const int before = int(m.serial.writes.size());
            const bool ok = m.mpi.LeggiLoc(int16_t(i), image);
            // A read that took an answer already in asks nothing.
            if (m.serial.writes.size() > before)
                run.longestWait = std::max(run.longestWait, m.serial.writeTimes[before] - start);
            if (ok)
                break;
            ++run.questions;
            m.clock.Advance(thinkSeconds);
        }
        if (image != m.device.Location(i))
            ++run.wrong;
    }
    run.retries = int(m.serial.writes.size()) - n;
    return run;
}

} // namespace

Q_DECLARE_METATYPE(Serving)
Q_DECLARE_METATYPE(Memory)
Q_DECLARE_METATYPE(sim::ReplyOverride)

class TestLateAnswers : public QObject {
    Q_OBJECT
private slots:
    // 60 locations; the first answer to location 10 goes wrong as the row says. The user takes a
    // second before Yes, two after three lost answers.
    void everyImageIsItsOwn_data()
    {
        QTest::addColumn<Serving>("serving");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("jitterMs");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<Memory>("memory");
        const QList<QPair<const char *, Serving>> servings{{"one at a time", Serving::OneAtATime}, {"own clocks", Serving::OwnClocks}};
        const QList<std::tuple<const char *, int, int>> times{
            {"at once", -1, 0}, {"60 ms", 55, 10}, {"90 ms", 85, 10}, {"150 ms", 140, 20}, {"230 to 300 ms", 230, 70}, {"300 ms", 290, 20}};
        const QStringList faults{"none", "one +0.3 s", "one +1.5 s", "one lost", "three lost, Yes after 2 s", "late FAIL-MEM"};
        for (const auto &s : servings) {
            for (const auto &[name, delay, jitter] : times) {
                for (const QString &fault : faults) {
                    for (const Memory memory : {Memory::AllDifferent, Memory::MostlyEmpty}) {
                        // A device that takes longer than the time-out and serves one request at
                        // a time falls behind every retry: its answers end up later than any
                        // horizon. It is read without faults only.
                        if (s.second == Serving::OneAtATime && delay > 200 && fault != "none")
                            continue;
                        QTest::newRow(qPrintable(QString("%1, %2, %3, %4").arg(s.first, name, fault,
                                                                               memory == Memory::MostlyEmpty ? "mostly empty" : "all different")))
                            << s.second << delay << jitter << fault << memory;
                    }
                }
            }
        }
    }
    void everyImageIsItsOwn()
    {
        QFETCH(Serving, serving);
        QFETCH(int, delayMs);
        QFETCH(int, jitterMs);
        QFETCH(QString, fault);
        QFETCH(Memory, memory);
        Mpi m;
        constexpr int n = 60;
        for (int i = 1; i <= n; ++i) {
            const bool empty = memory == Memory::MostlyEmpty && i % 10 != 3;
            m.device.SetLocation(i, empty ? sim::MpiModel::EmptyImage() : sim::MpiModel::Image(uint32_t(1000 + i), uint8_t(i % 16), uint16_t(i)));
        }
        m.device.SetOneAtATime(serving == Serving::OneAtATime);
        m.device.SetAnswersAtOnce(delayMs < 0);
        m.device.SetReplyDelay(std::max(0, delayMs), jitterMs);
        const QByteArray ten = sim::MpiModel::ReadCommand(10);
        if (fault == "one +0.3 s")
            m.device.OverrideNext(1, sim::Fault::Late(300), sim::Equals(ten));
        else if (fault == "one +1.5 s")
            m.device.OverrideNext(1, sim::Fault::Late(1500), sim::Equals(ten));
        else if (fault == "one lost")
            m.device.OverrideNext(1, sim::Fault::Silence(), sim::Equals(ten));
        else if (fault == "three lost, Yes after 2 s")
            m.device.OverrideNext(3, sim::Fault::Silence(), sim::Equals(ten));
        else if (fault == "late FAIL-MEM")
            m.device.OverrideNext(1, [](const QByteArray &, const sim::Reply &normal) {
                return sim::Reply::After(normal.parts.front().delayMs + 300, "FAIL-MEM");
            }, sim::Equals(ten));

        const ReadRun run = ReadAll(m, n, fault.startsWith("three lost") ? 2.0 : 1.0);
        QCOMPARE(run.wrong, 0);
        // Every answer within the time-out: nothing extra, whatever the memory holds.
        if (delayMs + jitterMs < 90 && fault == "none") {
            QCOMPARE(run.questions, 0);
            QCOMPARE(run.retries, 0);
        }
        // A single lost answer costs retries, never a question.
        if (delayMs + jitterMs < 90 && fault == "one lost")
            QCOMPARE(run.questions, 0);
        // No wait before a request outlasts the line's bound.
        QVERIFY2(run.longestWait <= DeviceLink::kLongestWait, qPrintable(QString::number(run.longestWait)));
        qDebug("questions %d, retries %d, longest wait before a request %.3f s", run.questions, run.retries, run.longestWait);
    }

    // Answers at about 60 ms, and about one in a hundred 0.1 to 0.4 s later than that, over 1000
    // locations that all hold different codes: each location gets its own image.
    void aFewAnswersMuchLater_data()
    {
        QTest::addColumn<Serving>("serving");
        QTest::newRow("own clocks") << Serving::OwnClocks;
        QTest::newRow("one at a time") << Serving::OneAtATime;
    }
    void aFewAnswersMuchLater()
    {
        QFETCH(Serving, serving);
        Mpi m;
        constexpr int n = 1000;
        for (int i = 1; i <= n; ++i)
            m.device.SetLocation(i, sim::MpiModel::Image(uint32_t(5000 + i), uint8_t(i % 16), uint16_t(i)));
        m.device.SetOneAtATime(serving == Serving::OneAtATime);
        m.device.SetReplyDelay(55, 10);
        int k = 0;
        m.device.OverrideNext(-1, [&k](const QByteArray &, const sim::Reply &normal) {
            ++k;
            return k % 97 == 0 ? sim::Fault::Late(100 + (k * 37) % 300)({}, normal) : normal;
        });
        const ReadRun run = ReadAll(m, n, 1.0);
        QCOMPARE(run.wrong, 0);
        QVERIFY2(run.longestWait <= DeviceLink::kLongestWait, qPrintable(QString::number(run.longestWait)));
        qDebug("questions %d, retries %d, longest wait before a request %.3f s", run.questions, run.retries, run.longestWait);
    }

    // Location 10's first two answers are lost, and a noise byte comes in each of those
    // attempts, as it ends or just after it: the third attempt reads the location, no question
    // asked.
    void aNoiseByteBetweenAttemptsIsNotAnAnswer_data()
    {
        QTest::addColumn<double>("noiseAt");
        QTest::newRow("during the attempt") << 0.05;
        QTest::newRow("as it ends") << 0.0995;
        QTest::newRow("just after it") << 0.1012;
    }
    void aNoiseByteBetweenAttemptsIsNotAnAnswer()
    {
        QFETCH(double, noiseAt);
        Mpi m;
        for (int i = 1; i <= 12; ++i)
            m.device.SetLocation(i, sim::MpiModel::Image(uint32_t(300 + i), 0x03, 0));
        QByteArray image;
        for (int i = 1; i <= 9; ++i)
            QVERIFY(m.mpi.LeggiLoc(int16_t(i), image));
        m.device.OverrideNext(2, sim::Fault::Silence(), sim::Equals(sim::MpiModel::ReadCommand(10)));
        m.serial.Inject("z", noiseAt);
        m.serial.Inject("y", noiseAt + 0.1);
        for (int i = 10; i <= 12; ++i) {
            QVERIFY(m.mpi.LeggiLoc(int16_t(i), image));
            QCOMPARE(image, m.device.Location(i));
        }
    }

    // Three stores in a row, as a save makes them; `reply(k)` says how the device acknowledges
    // the k-th store request (0-based), and each row says which stores must be reported stored.
    void storesAreReportedOnlyOnTheirOwnAcknowledgement_data()
    {
        QTest::addColumn<QList<int>>("ackDelayMs"); // per request: -1 lost, else its delay
        QTest::addColumn<QList<bool>>("stored");
        QTest::addColumn<bool>("samePayload");
        // A's first acknowledgement 2.5 s late, its retry acknowledged at once, B never.
        QTest::newRow("A late, B silent") << QList<int>{2500, 0, -1, -1, -1} << QList<bool>{true, false} << false;
        // A's first acknowledgement lost; the stores after it are healthy.
        QTest::newRow("A lost, then healthy") << QList<int>{-1, 0, 0, 0, 0, 0, 0} << QList<bool>{true, true, true} << false;
        // Two rows with the same bytes: the second waits for its own acknowledgement.
        QTest::newRow("same payload, first late") << QList<int>{1500, 0, -1, -1, -1} << QList<bool>{true, false} << true;
    }
    void storesAreReportedOnlyOnTheirOwnAcknowledgement()
    {
        QFETCH(QList<int>, ackDelayMs);
        QFETCH(QList<bool>, stored);
        QFETCH(bool, samePayload);
        FakeClock clock(1000.0);
        int k = 0;
        ScriptedSerial serial(clock, [&](const QByteArray &) {
            const int delay = k < ackDelayMs.size() ? ackDelayMs[k] : 0;
            ++k;
            return delay < 0 ? QList<ScriptedSerial::Chunk>{} : QList<ScriptedSerial::Chunk>{{delay / 1000.0, "OK----"}};
        });
        serial.SetSettings("19200,N,8,1");
        serial.SetPortOpen(true);
        MpiProtocol mpi(serial, clock);
        int questions = 0;
        for (int row = 0; row < stored.size(); ++row) {
            const uint32_t code = samePayload ? 77 : uint32_t(100 + row);
            const bool ok = mpi.ScriviLoc(int16_t(3 + row), code, "X", " ", " ", " ", 5);
            QVERIFY2(ok == stored[row], qPrintable(QString("store %1").arg(row)));
            questions += ok ? 0 : 1;
        }
        if (stored.count(false) == 0)
            QCOMPARE(questions, 0);
    }

    // A setting whose replies come late, during the next setting's tries: each setting gets its
    // own value.
    void aSettingsLateRepliesAreNotTheNextOnes()
    {
        Key k;
        sim::Transmitter tx;
        tx.channels = 4;
        tx.modes = {2, 3, 1, 2};
        k.device.SetTransmitter(tx);
        // Channel A's first two replies come 1.7 s late, during the next channels' tries, and
        // channel C's first try gets no answer at all.
        k.device.OverrideNext(2, sim::Fault::Late(1700), sim::Equals(QByteArray("\x20\xA8\x00", 3)));
        k.device.OverrideNext(1, sim::Fault::Silence(), sim::Equals(QByteArray("\x20\xAA\x00", 3)));
        for (int ch = 1; ch <= 4; ++ch) {
            const double start = k.clock.Elapsed();
            const int before = int(k.serial.writes.size());
            QCOMPARE(k.key.LeggiModoCH(int16_t(ch)), int16_t(tx.modes[ch - 1]));
            // Each setting's first request goes out at once: late answers of another setting
            // are told apart by their address, not waited for.
            QVERIFY2(k.serial.writeTimes[before] - start < 0.001, qPrintable(QString::number(k.serial.writeTimes[before] - start)));
        }
    }

    // What is owed belongs to the port: a window closed and opened again on it (a new protocol
    // on the same book) does not take the answers that the first one gave up on.
    void answersOwedOutliveTheWindow_data()
    {
        QTest::addColumn<int>("lateMs");
        for (int late = 250; late <= 400; late += 10)
            QTest::newRow(qPrintable(QString("%1 ms late").arg(late))) << late;
    }
    void answersOwedOutliveTheWindow()
    {
        QFETCH(int, lateMs);
        FakeClock clock(1000.0);
        sim::MpiModel device;
        for (int i = 1; i <= 20; ++i)
            device.SetLocation(i, sim::MpiModel::Image(uint32_t(700 + i), 0x01, 0));
        device.SetReplyDelay(60);
        ScriptedSerial serial(clock);
        serial.SetSettings("19200,N,8,1");
        serial.SetDevice(device);
        serial.SetPortOpen(true);
        PortBook book;
        {
            // Location 10 answers every request late; the user gives up after the question.
            MpiProtocol first(serial, clock, &book);
            device.OverrideNext(3, sim::Fault::Late(lateMs), sim::Equals(sim::MpiModel::ReadCommand(10)));
            QByteArray image;
            QVERIFY(!first.LeggiLoc(10, image));
        }
        MpiProtocol second(serial, clock, &book);
        for (int i = 1; i <= 10; ++i) {
            QByteArray image;
            QVERIFY(second.LeggiLoc(int16_t(i), image));
            QCOMPARE(image, device.Location(i));
        }
    }

    // A key that never answers 'P' or "&ON": the transactions after them take only their line
    // time.
    void unansweredKeyCommandsCostNothingAfterThem()
    {
        Key k;
        k.device.OverrideNext(1, sim::Fault::Silence(), sim::Equals("&ON"));
        k.device.OverrideNext(1, sim::Fault::Silence(), sim::StartsWith("P"));
        k.key.KeyOn();
        k.key.Pausa(100);
        k.key.InviaP();
        k.key.Pausa(100);
        const double before = k.clock.Elapsed();
        QVERIFY(k.key.LeggiNumCH() > 0);
        QVERIFY(k.key.LeggiModoCH(1) > 0);
        // Two transactions of 3 characters out and 2 back at 19200 baud, and nothing more.
        QVERIFY2(k.clock.Elapsed() - before < 2 * 5 * 10.0 / 19200 + 0.001, qPrintable(QString::number(k.clock.Elapsed() - before)));
    }
};

QTEST_GUILESS_MAIN(TestLateAnswers)
#include "test_lateanswers.moc"
