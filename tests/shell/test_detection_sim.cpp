// The main window's start-up detection against the simulated devices on pseudo-terminals,
// through the real serial control and port table on the real clock, with the devices answering
// at line speed (9600 baud before the first key check: about 1 ms a character) or at once
// whatever the speed (native-USB devices). The interface's 46-character identification outlasts
// the key probe that asks for 8: the interface probe of the same port must still get an answer of
// its own.
#include "modules/BasLingua.h"
#include "serial/Clock.h"
#include "serial/PortTable.h"
#include "serial/SerialControl.h"
#include "shell/frmPrinc.h"
#include "support/frmPrincTestAccess.h"
#include "support/sim/KeySimulator.h"
#include "support/sim/MpiSimulator.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

class TestDetectionSim : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The start-up makes its application-data folder under the home folder: keep it here.
        QVERIFY(home_.isValid());
        qputenv("XDG_DATA_HOME", home_.path().toLocal8Bit());
    }

    void findsTheDevices_data()
    {
        QTest::addColumn<int>("keyPort");  // 0: no key
        QTest::addColumn<int>("mpiPort");  // 0: no interface
        QTest::addColumn<int>("silentPort"); // 0: none; else a port whose device never answers
        QTest::addColumn<bool>("atOnce");    // the devices answer at once whatever the line speed
        QTest::addColumn<QByteArray>("keyFault"); // how the key's identification goes wrong
        QTest::newRow("the interface alone") << 0 << 3 << 0 << false << QByteArray();
        QTest::newRow("key and interface") << 2 << 5 << 0 << false << QByteArray();
        QTest::newRow("interface before the key") << 4 << 1 << 0 << false << QByteArray();
        QTest::newRow("the key alone") << 6 << 0 << 0 << false << QByteArray();
        QTest::newRow("a silent port") << 0 << 0 << 7 << false << QByteArray();
        QTest::newRow("key and interface, answering at once") << 2 << 5 << 0 << true << QByteArray();
        QTest::newRow("interface before the key, answering at once") << 4 << 1 << 0 << true << QByteArray();
        QTest::newRow("key answering at once, split") << 3 << 0 << 0 << true << QByteArray("split");
        QTest::newRow("key answering at once, one byte more") << 3 << 0 << 0 << true << QByteArray("extra");
    }
    void findsTheDevices()
    {
        QFETCH(int, keyPort);
        QFETCH(int, mpiPort);
        QFETCH(int, silentPort);
        QFETCH(bool, atOnce);
        QFETCH(QByteArray, keyFault);
        QTemporaryDir portsDir;
        std::unique_ptr<sim::KeySimulator> key;
        std::unique_ptr<sim::MpiSimulator> mpi;
        std::unique_ptr<sim::PtyDevice> silent;
        if (keyPort) {
            key = std::make_unique<sim::KeySimulator>();
            key->SetAnswersAtOnce(atOnce);
            if (keyFault == "split")
                key->OverrideNext(-1, sim::Fault::Split(40, 3));
            else if (keyFault == "extra")
                key->OverrideNext(-1, sim::Fault::TooLong("!"));
            QVERIFY(key->LinkAs(portsDir.filePath(QString("COM%1").arg(keyPort))));
        }
        if (mpiPort) {
            mpi = std::make_unique<sim::MpiSimulator>();
            mpi->SetAnswersAtOnce(atOnce);
            QVERIFY(mpi->LinkAs(portsDir.filePath(QString("COM%1").arg(mpiPort))));
        }
        if (silentPort) {
            silent = std::make_unique<sim::PtyDevice>();
            QVERIFY(silent->LinkAs(portsDir.filePath(QString("COM%1").arg(silentPort))));
        }
        PortTable ports(portsDir.path());
        Services services;
        services.clock = &DefaultClock();
        services.ports = &ports;
        services.programDir = PROGRAM_DIR;
        services.makeSerial = [&ports] { return MakeQtSerialControl(ports); };

        frmPrinc w(services);
        QElapsedTimer timer;
        timer.start();
        w.Form_Load();
        qInfo("start-up detection: %lld ms", timer.elapsed());
        frmPrincTestAccess::tmrConn(w).stop();

        QCOMPARE(int(frmPrincTestAccess::PortaKey(w)), keyPort ? keyPort : -1);
        QCOMPARE(int(frmPrincTestAccess::PortaMPI(w)), mpiPort ? mpiPort : -1);
        QCOMPARE(Control<QToolButton>(&w, "cmdSettingTX")->isEnabled(), keyPort != 0);
        QCOMPARE(Control<QToolButton>(&w, "CmdMPI")->isEnabled(), mpiPort != 0);
        // Each device was asked twice, at 9600 baud.
        for (sim::PtyDevice *device : {static_cast<sim::PtyDevice *>(key.get()), static_cast<sim::PtyDevice *>(mpi.get())}) {
            if (!device)
                continue;
            QCOMPARE(device->CommandBytes(), (QList<QByteArray>{"&IC", "&IC"}));
            for (const sim::Command &c : device->Commands())
                QCOMPARE(c.baud, 9600);
        }
        // A port with nothing behind it costs the two probes' 0.3 s each, and not much more.
        if (silentPort)
            QVERIFY2(timer.elapsed() >= 600 && timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
    }

private:
    QTemporaryDir home_;
};

QTEST_MAIN(TestDetectionSim)
#include "test_detection_sim.moc"
