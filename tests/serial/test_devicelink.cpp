// The device line on the fake clock: when each wait rule stops, and that no answer (or part of
// one) is ever taken for a request it does not answer, without a pause on a healthy line.
#include "serial/Clock.h"
#include "serial/DeviceLink.h"
#include "serial/SerialControl.h"
#include "support/FakeClock.h"
#include "support/ScriptedSerial.h"
#include "support/sim/KeyModel.h"
#include "support/sim/MpiModel.h"

#include <QtTest>

#include <cmath>

namespace {

using Chunk = ScriptedSerial::Chunk;

// The answer to request k of the numbered requests below: 8 bytes that no other request has.
QByteArray AnswerTo(int k)
{
    return QByteArray("ans") + char(k >> 8) + char(k & 0xFF) + "!!!";
}

QByteArray Request(int k)
{
    return QByteArray("RD") + char(k >> 8) + char(k & 0xFF);
}

int RequestNumber(const QByteArray &request)
{
    return uint8_t(request[2]) * 256 + uint8_t(request[3]);
}

// A device that answers each numbered request at once with the answer to it.
class NumberedDevice : public sim::DeviceModel {
protected:
    Take TakeRequest(const QByteArray &pending) const override { return {pending.size() >= 4 ? 4 : 0, true}; }
    sim::Reply Answer(const QByteArray &request) override { return sim::Reply::Now(AnswerTo(RequestNumber(request))); }
};

// How the device's link carries its answers.
enum class Timing {
    LineSpeed, // character by character at the line's speed
    AtOnce,    // at once whatever the line's speed (a native-USB device, a virtual port)
    Late,      // at the line's speed, every answer 150 ms late (a radio or network link)
};

// A line at 19200 baud to that device.
struct Line {
    FakeClock clock;
    NumberedDevice device;
    ScriptedSerial serial{clock};
    DeviceLink link{serial, clock};

    explicit Line(Timing timing = Timing::LineSpeed, double timeOfDay = 1000.0) : clock(timeOfDay)
    {
        serial.SetSettings("19200,N,8,1");
        device.SetAnswersAtOnce(timing == Timing::AtOnce);
        device.SetReplyDelay(timing == Timing::Late ? 150 : 0);
        serial.SetDevice(device);
        serial.SetPortOpen(true);
    }
    // The first answer to request k goes wrong as `fault` says.
    void Fault(int k, const sim::ReplyOverride &fault) { device.OverrideNext(1, fault, sim::Equals(Request(k))); }
};

// A read of one numbered request as the memory routines make it: up to 3 attempts of 0.1 s, an
// answer that did not come in time waited for another 0.1 s.
constexpr ReplyWait kRead{8, 0.1f, WaitRule::Deadline, AnswerLength::Exact};

bool Read(DeviceLink &link, int k, QByteArray &answer)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QByteArray reply = link.Exchange(Request(k), kRead);
        if (reply.size() == 8) {
            answer = reply;
            return true;
        }
    }
    return false;
}

// Reads request k as the code-memory window does: a read, and while it fails the question
// "Retry ?", answered Yes. Returns how many reads it took (0: none of `series` succeeded).
int ReadRetrying(DeviceLink &link, int k, QByteArray &answer, int series = 5)
{
    for (int n = 1; n <= series; ++n) {
        if (Read(link, k, answer))
            return n;
    }
    return 0;
}

} // namespace

Q_DECLARE_METATYPE(sim::ReplyOverride)
Q_DECLARE_METATYPE(Timing)

class TestDeviceLink : public QObject {
    Q_OBJECT
private slots:
    void stopsAtCountOrTime_data()
    {
        QTest::addColumn<int>("rule");
        QTest::addColumn<float>("seconds");
        QTest::addColumn<double>("replyDelay");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<double>("minElapsed");
        QTest::addColumn<double>("maxElapsed");
        const int D = int(WaitRule::Deadline), A = int(WaitRule::AbsElapsed), R = int(WaitRule::RoundedElapsed);
        QTest::newRow("deadline: reply in time") << D << 0.3f << 0.1 << QByteArray("ZENTROVA") << 0.1 << 0.1001;
        QTest::newRow("deadline: reply too late") << D << 0.3f << 0.4 << QByteArray() << 0.3 << 0.31;
        QTest::newRow("abs: reply at 0.9 s") << A << 1.0f << 0.9 << QByteArray("ZENTROVA") << 0.9 << 0.9001;
        QTest::newRow("abs: silent ends past 1 s") << A << 1.0f << 5.0 << QByteArray() << 1.0 << 1.01;
        QTest::newRow("rounded: reply at 1.4 s still counts") << R << 1.0f << 1.4 << QByteArray("ZENTROVA") << 1.4 << 1.4001;
        QTest::newRow("rounded: silent ends at 1.5 s") << R << 1.0f << 5.0 << QByteArray() << 1.5 << 1.51;
    }
    void stopsAtCountOrTime()
    {
        QFETCH(int, rule);
        QFETCH(float, seconds);
        QFETCH(double, replyDelay);
        QFETCH(QByteArray, expected);
        QFETCH(double, minElapsed);
        QFETCH(double, maxElapsed);
        FakeClock clock(1000.0);
        ScriptedSerial serial(clock, [&](const QByteArray &) { return QList<Chunk>{{replyDelay, "ZENTROVA"}}; });
        DeviceLink link(serial, clock);
        serial.SetPortOpen(true);
        const QByteArray got = link.Exchange("&IC", {8, seconds, WaitRule(rule)});
        QCOMPARE(got, expected);
        QVERIFY2(clock.Elapsed() >= minElapsed && clock.Elapsed() <= maxElapsed,
                 qPrintable(QString::number(clock.Elapsed())));
    }

    void splitReplyIsJoinedAndLongerReplyKept()
    {
        FakeClock clock(1000.0);
        ScriptedSerial serial(clock, [](const QByteArray &) { return QList<Chunk>{{0.01, "ZENT"}, {0.02, "ROVA!!"}}; });
        DeviceLink link(serial, clock);
        serial.SetPortOpen(true);
        QCOMPARE(link.Exchange("&IC", {8, 0.3f}), QByteArray("ZENTROVA!!"));
    }

    void clockGoingBackAtMidnightEndsEveryRule_data()
    {
        QTest::addColumn<int>("rule");
        QTest::newRow("deadline") << int(WaitRule::Deadline);
        QTest::newRow("abs") << int(WaitRule::AbsElapsed);
        QTest::newRow("rounded") << int(WaitRule::RoundedElapsed);
    }
    void clockGoingBackAtMidnightEndsEveryRule()
    {
        QFETCH(int, rule);
        // 50 ms before midnight; a reply never comes. Every rule must end well before its
        // normal time-out would have ended it on a clock that did not wrap.
        FakeClock clock(86399.95);
        ScriptedSerial serial(clock);
        DeviceLink link(serial, clock);
        serial.SetPortOpen(true);
        link.Exchange("&IC", {8, 1.0f, WaitRule(rule)});
        QVERIFY2(clock.Elapsed() < 0.2, qPrintable(QString::number(clock.Elapsed())));
    }

    // 300 reads in a row over each link timing; the first answer to request 10 goes wrong in the
    // way of the row. Every answer taken is the one to its own request, whatever the late or extra
    // bytes run into: a fault may cost the question "Retry ?" (answered Yes), never a wrong answer.
    // Where nothing goes wrong, no read needs the question.
    void everyAnswerIsItsOwnWhateverTheLinkTiming_data()
    {
        QTest::addColumn<Timing>("timing");
        QTest::addColumn<sim::ReplyOverride>("fault");
        const QList<QPair<const char *, Timing>> timings{
            {"line speed", Timing::LineSpeed}, {"at once", Timing::AtOnce}, {"late by 150 ms", Timing::Late}};
        const QList<QPair<const char *, sim::ReplyOverride>> faults{
            {"no fault", sim::ReplyOverride()},
            {"silent once", sim::Fault::Silence()},
            {"late by 130 ms", sim::Fault::Late(130)},
            {"late by 900 ms", sim::Fault::Late(900)},
            {"split with a 150 ms gap", sim::Fault::Split(150, 3)},
            {"one extra byte", sim::Fault::TooLong("x")},
        };
        for (const auto &t : timings) {
            for (const auto &f : faults)
                QTest::newRow(qPrintable(QString("%1, %2").arg(t.first, f.first))) << t.second << f.second;
        }
    }
    void everyAnswerIsItsOwnWhateverTheLinkTiming()
    {
        QFETCH(Timing, timing);
        QFETCH(sim::ReplyOverride, fault);
        Line line(timing);
        if (fault)
            line.Fault(10, fault);
        int questions = 0;
        for (int k = 1; k <= 300; ++k) {
            QByteArray answer;
            const int reads = ReadRetrying(line.link, k, answer);
            QVERIFY2(reads > 0, qPrintable(QString("request %1 never answered").arg(k)));
            QCOMPARE(answer, AnswerTo(k));
            questions += reads - 1;
        }
        if (!fault)
            QCOMPARE(questions, 0);
    }

    // On a healthy line a read takes the time its characters take on the link and no more: at line
    // speed 4 request and 8 answer characters; at once nothing but the hand-over time that shows
    // nothing glued to the answer before, once the link has seen that the device answers at once
    // (its first reply waits for a quiet line).
    void healthyLineAddsNoPause_data()
    {
        QTest::addColumn<Timing>("timing");
        QTest::addColumn<double>("linkTime");
        QTest::newRow("line speed") << Timing::LineSpeed << 12 * 10.0 / 19200;
        QTest::newRow("at once") << Timing::AtOnce << DeviceLink::kHandOver;
    }
    void healthyLineAddsNoPause()
    {
        QFETCH(Timing, timing);
        QFETCH(double, linkTime);
        Line line(timing);
        QByteArray answer;
        QVERIFY(Read(line.link, 1, answer));
        for (int k = 2; k <= 50; ++k) {
            const double before = line.clock.Elapsed();
            QVERIFY(Read(line.link, k, answer));
            QVERIFY2(line.clock.Elapsed() - before < linkTime + 0.0002,
                     qPrintable(QString("request %1: %2 s").arg(k).arg(line.clock.Elapsed() - before)));
        }
        QCOMPARE(line.device.Requests().size(), 50);
    }

    // Late in the day the single-precision time of day moves in steps of 7.8 ms, so a deadline
    // can equal it for a while: the wait then blocks a millisecond a turn instead of spinning (on
    // this clock a turn that blocks for nothing never ends).
    void aWaitOnADeadlineThatEqualsTheTimeOfDayBlocks()
    {
        Line line(Timing::LineSpeed, 80000.0);
        line.device.SetReplyDelay(99);
        for (int k = 1; k <= 5; ++k) {
            const int before = line.serial.inputCalls;
            QByteArray answer;
            QVERIFY(ReadRetrying(line.link, k, answer));
            QCOMPARE(answer, AnswerTo(k));
            QVERIFY2(line.serial.inputCalls - before < 1000, qPrintable(QString::number(line.serial.inputCalls - before)));
        }
    }

    void anOwedAnswerThatCameInWholeLeavesTheLineClean()
    {
        // The first answer to request 1 comes 130 ms late: the retry takes its own, and the late
        // one is waited out before request 2. Once it is in, nothing is left to come, and the
        // requests after that take only the line time.
        Line line;
        line.Fault(1, sim::Fault::Late(130));
        QByteArray answer;
        QVERIFY(Read(line.link, 1, answer));
        QCOMPARE(answer, AnswerTo(1));
        QVERIFY(Read(line.link, 2, answer));
        QCOMPARE(answer, AnswerTo(2));
        const double before = line.clock.Elapsed();
        QVERIFY(Read(line.link, 3, answer));
        QVERIFY2(line.clock.Elapsed() - before < 12 * 10.0 / 19200 + 0.0002, qPrintable(QString::number(line.clock.Elapsed() - before)));
    }

    void lateStoreAcknowledgementIsNotTheNextOnes()
    {
        // "OK" to the first request comes 1.2 s after it, past its 1 s; the second request is
        // never acknowledged. Its wait must not end on the first one's acknowledgement.
        FakeClock clock(1000.0);
        int writes = 0;
        ScriptedSerial serial(clock, [&](const QByteArray &) {
            return ++writes == 1 ? QList<Chunk>{{1.2, "OK----"}} : QList<Chunk>{};
        });
        DeviceLink link(serial, clock);
        serial.SetPortOpen(true);
        const ReplyWait store{6, 1.0f, WaitRule::Deadline, AnswerLength::Exact, false, true, -1, nullptr, "OK----"};
        QCOMPARE(link.Exchange("store-1", store), QByteArray());
        QCOMPARE(link.Exchange("store-2", store), QByteArray());
    }

    void theRestOfAnIdentificationIsWaitedOut()
    {
        // A 46-character identification at 9600 baud, character by character; a probe that
        // wants 8 leaves the rest on the line, and a probe for 41 right after must get the whole
        // of the new answer.
        FakeClock clock(1000.0);
        const QByteArray id = "TUNOR433W01 MEMORY PROGRAMMING INTERFACE V1.2.";
        sim::MpiModel mpi;
        mpi.SetIdReply(id);
        ScriptedSerial serial(clock);
        serial.SetDevice(mpi);
        DeviceLink link(serial, clock);
        serial.SetPortOpen(true);
        const QByteArray first = link.Exchange("&IC", {8, 0.3f, WaitRule::Deadline, AnswerLength::AtLeast});
        QCOMPARE(first, id.left(8));
        const QByteArray second = link.Exchange("&IC", {41, 0.3f, WaitRule::Deadline, AnswerLength::AtLeast});
        QCOMPARE(second, id.left(41));
    }

    void anAnswerThatMustEndIsTakenWithWhatFollowsIt()
    {
        // The key check wants exactly "ZENTROVA": two more characters right behind it make the
        // reply longer, although the wait had its 8 characters before they came in.
        FakeClock clock(1000.0);
        sim::KeyModel key;
        key.SetIdReply("ZENTROVA!!");
        ScriptedSerial serial(clock);
        serial.SetDevice(key);
        DeviceLink link(serial, clock);
        serial.SetPortOpen(true);
        ReplyWait wait{8, 1.0f, WaitRule::AbsElapsed};
        wait.quietAfter = true;
        QCOMPARE(link.Exchange("&IC", wait), QByteArray("ZENTROVA!!"));
    }

    void anotherPortStartsClean()
    {
        // An answer owed on one port is not waited for on another.
        FakeClock clock(1000.0);
        ScriptedSerial serial(clock);
        DeviceLink link(serial, clock);
        serial.SetCommPort(1);
        serial.SetPortOpen(true);
        link.Exchange("&IC", {8, 0.1f}); // never answered: owed for a while
        serial.SetPortOpen(false);
        serial.SetCommPort(2);
        serial.SetPortOpen(true);
        const double before = clock.Elapsed();
        link.Exchange("&IC", {8, 0.1f});
        QVERIFY2(clock.Elapsed() - before < 0.12, qPrintable(QString::number(clock.Elapsed() - before)));
    }

    void characterTime()
    {
        QCOMPARE(CharacterSeconds("19200,N,8,1"), 10.0 / 19200);
        QCOMPARE(CharacterSeconds("9600,E,8,2"), 12.0 / 9600);
        QCOMPARE(CharacterSeconds("garbage"), 10.0 / 9600);
    }

    void systemClockGivesTheLocalTimeOfDay()
    {
        SystemClock clock;
        for (int i = 0; i < 3; ++i) {
            const double expected = QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
            const double got = clock.TimeOfDay();
            // (A reading that straddles midnight is allowed to wrap.)
            QVERIFY2(std::fabs(got - expected) < 0.05 || std::fabs(got - expected) > 86399.9,
                     qPrintable(QString("%1 against %2").arg(got).arg(expected)));
            QTest::qSleep(20);
        }
        const double m0 = clock.Monotonic();
        QTest::qSleep(20);
        QVERIFY(clock.Monotonic() - m0 >= 0.019);
    }

    void pauseWaitsItsTime()
    {
        FakeClock clock(500.0);
        PauseFor(clock, 0.1);
        QVERIFY(clock.Elapsed() >= 0.1 && clock.Elapsed() < 0.11);
    }

    void roundHalfEven()
    {
        QCOMPARE(RoundHalfEven(0.5), 0.0);
        QCOMPARE(RoundHalfEven(1.5), 2.0);
        QCOMPARE(RoundHalfEven(2.5), 2.0);
        QCOMPARE(RoundHalfEven(1.49), 1.0);
    }
};

QTEST_GUILESS_MAIN(TestDeviceLink)
#include "test_devicelink.moc"
