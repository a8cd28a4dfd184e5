// The device waits: when each rule stops, on the fake clock.
#include "platform/DeviceWait.h"
#include "support/FakeClock.h"
#include "support/ScriptedSerial.h"

#include <QtTest>

// Drives CollectReply and PauseFor on a fake clock and a scripted serial port, so no test waits in
// real time.
class TestDeviceWait : public QObject {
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
        // Worked from the rows: on a 1 s time-out the rounded rule still accepts a reply at 1.4 s,
        // since 1.4 rounds to 1, and a silent wait ends at 1.5 s, which rounds to 2.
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
        // The fake clock starts at 1000 s; Elapsed() is measured from there.
        FakeClock clock(1000.0);
        ScriptedSerial serial(clock);
        serial.SetPortOpen(true);
        serial.Inject("ZENTROVA", replyDelay);
        // Each row asks for 8 bytes, exactly the length of "ZENTROVA".
        const QByteArray got = CollectReply(serial, clock, {8, seconds, WaitRule(rule), false});
        QCOMPARE(got, expected);
        QVERIFY2(clock.Elapsed() >= minElapsed && clock.Elapsed() <= maxElapsed,
                 qPrintable(QString::number(clock.Elapsed())));
    }

    void splitReplyIsJoinedAndLongerReplyKept()
    {
        FakeClock clock(1000.0);
        ScriptedSerial serial(clock);
        serial.SetPortOpen(true);
        serial.Inject("ZENT", 0.01);
        serial.Inject("ROVA!!", 0.02);
        // The reply arrives in two pieces; with the last field true the test expects all 10 bytes
        // back, more than the count of 8.
        QCOMPARE(CollectReply(serial, clock, {8, 0.3f, WaitRule::Deadline, true}), QByteArray("ZENTROVA!!"));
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
        serial.SetPortOpen(true);
        CollectReply(serial, clock, {8, 1.0f, WaitRule(rule), false});
        QVERIFY2(clock.Elapsed() < 0.2, qPrintable(QString::number(clock.Elapsed())));
    }

    void pauseWaitsItsTime()
    {
        FakeClock clock(500.0);
        PauseFor(clock, 0.1);
        QVERIFY(clock.Elapsed() >= 0.1 && clock.Elapsed() < 0.11);
    }

    void roundHalfEven()
    {
        // Exact halves go to the even neighbour: 0.5 gives 0, 1.5 and 2.5 both give 2.
        QCOMPARE(RoundHalfEven(0.5), 0.0);
        QCOMPARE(RoundHalfEven(1.5), 2.0);
        QCOMPARE(RoundHalfEven(2.5), 2.0);
        QCOMPARE(RoundHalfEven(1.49), 1.0);
    }
};

// Nothing here needs widgets, so the test runs without a GUI.
QTEST_GUILESS_MAIN(TestDeviceWait)
#include "test_devicewait.moc"
