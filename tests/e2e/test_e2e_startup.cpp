// The real program under Xvfb, with simulated devices linked into its ports folder: start-up
// detection on every port at 9600 baud, and a new detection when the port list changes.
#include "support/ProgramRunner.h"
#include "support/sim/KeySimulator.h"
#include "support/sim/MpiSimulator.h"

#include <QtTest>

namespace {
const QString kTitle = "VIDIVAZUVA V0.30";

QList<int> Bauds(const sim::PtyDevice &d)
{
    QList<int> b;
    for (const auto &c : d.Commands())
        b << c.baud;
    return b;
}
} // namespace

class TestE2EStartup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(display_.Start());
    }

    void startsWithoutPorts()
    {
        ProgramRunner run;
        QVERIFY(run.Prepare());
        QVERIFY(run.Start(display_));
        const qint64 ms = run.WaitForWindow(kTitle, 15000);
        QVERIFY2(ms >= 0, "the main window did not appear");
        qInfo("start-up to window shown, no ports: %lld ms", ms);
    }

    void detectsBothDevicesAndFollowsNewPorts()
    {
        sim::KeySimulator key;
        sim::MpiSimulator mpi;
        ProgramRunner run;
        QVERIFY(run.Prepare());
        QVERIFY(run.LinkPort(2, key.SlavePath()));
        QVERIFY(run.LinkPort(5, mpi.SlavePath()));
        QVERIFY(run.Start(display_));
        const qint64 ms = run.WaitForWindow(kTitle, 15000);
        QVERIFY2(ms >= 0, "the main window did not appear");
        qInfo("start-up to window shown, two simulated ports: %lld ms", ms);

        // Both probes on each port, before the window is shown, at the design speed.
        QCOMPARE(key.CommandBytes(), (QList<QByteArray>{"&IC", "&IC"}));
        QCOMPARE(mpi.CommandBytes(), (QList<QByteArray>{"&IC", "&IC"}));
        QCOMPARE(Bauds(key), (QList<int>{9600, 9600}));
        QCOMPARE(Bauds(mpi), (QList<int>{9600, 9600}));
        // The devices learn of the closing a moment later.
        QVERIFY(key.WaitFor([&] { return !key.PortOpen(); }, 3000));
        QVERIFY(mpi.WaitFor([&] { return !mpi.PortOpen(); }, 3000));

        // Nothing more while the list stays the same.
        QTest::qWait(2500);
        QCOMPARE(key.CommandBytes().size(), 2);

        // A new port: the next tick probes every port again.
        sim::KeySimulator second;
        QVERIFY(run.LinkPort(7, second.SlavePath()));
        QVERIFY(second.WaitForCommands(2, 5000));
        QVERIFY(key.WaitForCommands(4, 3000));
        QVERIFY(mpi.WaitForCommands(4, 3000));
        QCOMPARE(Bauds(second), (QList<int>{9600, 9600}));
        run.Stop();
        QFile::remove(run.Folder() + "/ports/COM7");
    }

private:
    XvfbDisplay display_;
};

QTEST_GUILESS_MAIN(TestE2EStartup)
#include "test_e2e_startup.moc"
