// The Qt serial control and the port table against simulated devices on pseudo-terminals.
// These tests use real time: the bytes cross a real pty and the control blocks in the OS.
#include "serial/PortTable.h"
#include "serial/SerialControl.h"
#include "support/RawRead.h"
#include "support/sim/PtyDevice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray AllByteValues()
{
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    return all;
}

// A ports folder with its table and one serial control over it.
struct Rig {
    QTemporaryDir dir;
    // Declared after `dir` so it is built once the temporary folder exists, and destroyed before
    // the folder is removed; `serial` comes after it for the same reason, since the control is
    // made over this table.
    PortTable table{dir.path()};
    std::unique_ptr<ISerialControl> serial = MakeQtSerialControl(table);

    // The name the table reads for port n: for n = 3, the entry COM3 inside the temporary folder.
    QString Link(int n) const { return dir.filePath(QString("COM%1").arg(n)); }
    // Opens port n at `settings`, linked to `device`.
    void Open(sim::PtyDevice &device, int n = 3, const QString &settings = "9600,N,8,1")
    {
        // The order is link, number, settings, open: the port is linked before it is chosen, and
        // the settings are in place before the line opens.
        QVERIFY(device.LinkAs(Link(n)));
        serial->SetCommPort(int16_t(n));
        serial->SetSettings(settings);
        serial->SetPortOpen(true);
    }
    // Reads until `count` bytes came or `seconds` passed.
    QByteArray Collect(int count, float seconds = 1.0f)
    {
        return ReadAtLeast(*serial, count, seconds);
    }
};

} // namespace

class TestSerialControl : public QObject {
    Q_OBJECT
private slots:
    void rulePortNumbers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("number");
        // Each row gives a family of names with its own base: ttyS0 to ttyS15 are 1 to 16, ttyUSB0
        // to ttyUSB31 are 17 to 48 (ttyUSB31 is 17 + 31), ttyACM0 to ttyACM31 are 49 to 80, and
        // names past a range or of another kind give 0.
        QTest::newRow("first UART") << "ttyS0" << 1;
        QTest::newRow("last UART") << "ttyS15" << 16;
        QTest::newRow("UART past the range") << "ttyS16" << 0;
        QTest::newRow("first USB adapter") << "ttyUSB0" << 17;
        QTest::newRow("last USB adapter") << "ttyUSB31" << 48;
        QTest::newRow("first USB modem") << "ttyACM0" << 49;
        QTest::newRow("last USB modem") << "ttyACM31" << 80;
        QTest::newRow("other kind") << "ttyAMA0" << 0;
        QTest::newRow("pseudo-terminal") << "pts/3" << 0;
    }
    void rulePortNumbers()
    {
        QFETCH(QString, name);
        QFETCH(int, number);
        QCOMPARE(RulePortNumber(name), number);
    }

    void linksInThePortsFolderPinNumbers()
    {
        sim::PtyDevice a, b;
        Rig rig;
        QVERIFY(a.LinkAs(rig.Link(1))); // over whatever the rule gives port 1
        QVERIFY(b.LinkAs(rig.Link(97)));
        // The target of COM5 is never created, so this link dangles and port 5 must not be listed.
        QVERIFY(QFile::link(rig.dir.filePath("nothing"), rig.Link(5)));
        // These three links reach a live device, but their names give 0, 101 or no number at all,
        // so none of them becomes a port.
        QVERIFY(a.LinkAs(rig.dir.filePath("COM0")));
        QVERIFY(a.LinkAs(rig.dir.filePath("COM101")));
        QVERIFY(a.LinkAs(rig.dir.filePath("COMX")));
        const auto ports = rig.table.Present();
        // The table maps each port number to the device behind its link, the pty's slave path, not
        // to the link itself.
        QCOMPARE(ports.at(1), a.SlavePath());
        QCOMPARE(ports.at(97), b.SlavePath());
        QVERIFY(!ports.count(5));
        QVERIFY(!ports.count(0));
        QVERIFY(!ports.count(101));
        // `DevicePath` agrees with `Present` for a listed port and gives an empty string for one
        // that is not listed.
        QCOMPARE(rig.table.DevicePath(97), b.SlavePath());
        QCOMPARE(rig.table.DevicePath(5), QString());
    }

    // A link takes its device off the number that the rule gives it: the device is listed once,
    // as the link's port.
    void linkTakesTheDeviceOffItsRuleNumber_data()
    {
        QTest::addColumn<QStringList>("devices"); // the system's serial devices, by name
        QTest::addColumn<QStringList>("links");   // "n=target": ports/COM<n> -> /dev/<target>
        QTest::addColumn<QStringList>("present"); // "n=name"
        // ttyS0 keeps its rule number 1, while ttyUSB0, whose rule number would be 17, is listed
        // only as port 3.
        QTest::newRow("USB adapter linked as 3")
            << QStringList{"ttyS0", "ttyUSB0"} << QStringList{"3=ttyUSB0"} << QStringList{"1=ttyS0", "3=ttyUSB0"};
        // The link reaches ttyUSB1 through by-id-ttyUSB1, so that device is listed at 3, and
        // ttyUSB0 keeps 17.
        QTest::newRow("linked through a further link")
            << QStringList{"ttyUSB0", "ttyUSB1"} << QStringList{"3=by-id-ttyUSB1"} << QStringList{"3=ttyUSB1", "17=ttyUSB0"};
        QTest::newRow("linked at its own number") << QStringList{"ttyUSB0"} << QStringList{"17=ttyUSB0"}
                                                  << QStringList{"17=ttyUSB0"};
        // ttyAMA gets 0 from the rule, yet the unlinked ttyAMA1 is expected at 81, one past the
        // last modem number 80, while ttyAMA0 is listed only at its link's 5.
        QTest::newRow("other kind linked: the rest numbered without it")
            << QStringList{"ttyAMA0", "ttyAMA1"} << QStringList{"5=ttyAMA0"} << QStringList{"5=ttyAMA0", "81=ttyAMA1"};
    }
    void linkTakesTheDeviceOffItsRuleNumber()
    {
        QFETCH(QStringList, devices);
        QFETCH(QStringList, links);
        QFETCH(QStringList, present);
        QTemporaryDir tmp;
        // The expected paths are built from the canonical folder, so they compare equal with paths
        // whose links have been followed.
        const QString dev = QDir(tmp.path()).canonicalPath() + "/dev";
        const QString portsDir = tmp.filePath("ports");
        QVERIFY(QDir().mkpath(dev) && QDir().mkpath(portsDir));
        std::vector<PortTable::SystemPort> system;
        for (const QString &name : devices) {
            // Each device is a plain file with a by-id-<name> link to it, which gives the second
            // hop that the further-link row relies on.
            QFile f(dev + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(QFile::link(dev + "/" + name, dev + "/by-id-" + name));
            system.push_back({name, dev + "/" + name});
        }
        for (const QString &l : links)
            QVERIFY(QFile::link(dev + "/" + l.section('=', 1), portsDir + "/COM" + l.section('=', 0, 0)));
        // The table takes its list of system devices from this lambda, which holds its own copy of
        // the list, so no real device of the machine takes part.
        const PortTable table(portsDir, [system] { return system; });

        std::map<int, QString> expected;
        for (const QString &p : present)
            expected[p.section('=', 0, 0).toInt()] = dev + "/" + p.section('=', 1);
        QCOMPARE(table.Present(), expected);
        // Every number up to 100 is checked, so each one not in `present` must give an empty path:
        // in the first row 17 gives nothing, since ttyUSB0 was moved to 3.
        for (int n = 1; n <= 100; ++n)
            QCOMPARE(table.DevicePath(n), expected.count(n) ? expected[n] : QString());
    }

    void allByteValuesPassBothWays_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::newRow("9600") << "9600,N,8,1";
        QTest::newRow("19200") << "19200,N,8,1";
    }
    void allByteValuesPassBothWays()
    {
        QFETCH(QString, settings);
        sim::PtyDevice device;
        Rig rig;
        rig.Open(device, 3, settings);
        const QByteArray all = AllByteValues();

        // The pty delivers bytes asynchronously, so the comparison waits until the device has
        // received all 256.
        rig.serial->Output(all);
        QVERIFY(device.WaitForReceived(all.size()));
        QCOMPARE(device.ReceivedBytes(), all);

        device.Send(all);
        QCOMPARE(rig.Collect(all.size()), all);
        // Collect took exactly 256 bytes, and an empty Input afterwards shows that none were added
        // and none were held back.
        QCOMPARE(rig.serial->Input(), QByteArray()); // nothing added, nothing left
    }

    void inputReturnsEachByteOnceAndNeverWaits()
    {
        sim::PtyDevice device;
        Rig rig;
        rig.Open(device);
        QElapsedTimer timer;
        timer.start();
        // Input on a line with nothing waiting must return empty at once, not block for bytes.
        QCOMPARE(rig.serial->Input(), QByteArray());
        QVERIFY2(timer.elapsed() < 50, qPrintable(QString::number(timer.elapsed())));
        device.Send("AB");
        // The two pairs are sent separately, so Collect has to join two arrivals into "ABCD", and
        // the Input that follows shows no byte is returned twice.
        device.Send("CD", 50);
        QCOMPARE(rig.Collect(4), QByteArray("ABCD"));
        QCOMPARE(rig.serial->Input(), QByteArray());
    }

    void settingsSetTheLineSpeed_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("baud");
        QTest::newRow("design value") << "9600,N,8,1" << 9600;
        QTest::newRow("work windows") << "19200,N,8,1" << 19200;
    }
    void settingsSetTheLineSpeed()
    {
        QFETCH(QString, settings);
        QFETCH(int, baud);
        sim::PtyDevice device;
        Rig rig;
        rig.Open(device, 3, settings);
        rig.serial->Output("&IC");
        // The device records each command with the baud rate it arrived at, so the test waits for
        // the first command before reading that rate.
        QVERIFY(device.WaitForCommands(1));
        QCOMPARE(device.Commands().first().baud, baud);

        // What was set last stays in force across closing and reopening.
        rig.serial->SetPortOpen(false);
        rig.serial->SetPortOpen(true);
        QCOMPARE(rig.serial->Settings(), settings);
        rig.serial->Output("&IC");
        QVERIFY(device.WaitForCommands(2));
        QCOMPARE(device.Commands().last().baud, baud);
    }

    void settingsChangedWhileOpenApplyAtOnce()
    {
        sim::PtyDevice device;
        Rig rig;
        rig.Open(device, 3, "9600,N,8,1");
        rig.serial->SetSettings("19200,N,8,1");
        // Changing the settings on an open port reaches the line without a close and reopen.
        QCOMPARE(device.Baud(), 19200);
    }

    void unparsableSettingsRaise_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::newRow("empty") << "";
        QTest::newRow("word") << "fast";
        QTest::newRow("three fields") << "19200,N,8";
        QTest::newRow("five fields") << "19200,N,8,1,0";
        QTest::newRow("semicolons") << "19200;N;8;1";
        QTest::newRow("baud not a number") << "19k2,N,8,1";
        // Each row fails a different check: the field count, the separator, a baud that is not a
        // number or is zero, the parity letter, 9 data bits or 3 stop bits.
        QTest::newRow("zero baud") << "0,N,8,1";
        QTest::newRow("parity letter") << "19200,X,8,1";
        QTest::newRow("data bits") << "19200,N,9,1";
        QTest::newRow("stop bits") << "19200,N,8,3";
    }
    void unparsableSettingsRaise()
    {
        QFETCH(QString, settings);
        sim::PtyDevice device;
        Rig rig;
        rig.Open(device, 3, "19200,N,8,1");
        // A failed SetSettings raises SerialError and leaves both the stored text and the line's
        // baud at 19200.
        QVERIFY_THROWS_EXCEPTION(SerialError, rig.serial->SetSettings(settings));
        // Nothing changed: neither the text nor the line.
        QCOMPARE(rig.serial->Settings(), QString("19200,N,8,1"));
        QCOMPARE(device.Baud(), 19200);
    }

    void openingAMissingPortRaises_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("no link") << "none";
        QTest::newRow("dangling link") << "dangling";
        QTest::newRow("link to a plain file") << "file";
    }
    void openingAMissingPortRaises()
    {
        QFETCH(QString, how);
        Rig rig;
        // Port 7 is left without a usable device in one of three ways: no link at all, a link to
        // nothing, or a link to a plain file.
        if (how == "dangling") {
            QVERIFY(QFile::link(rig.dir.filePath("gone"), rig.Link(7)));
        } else if (how == "file") {
            QFile f(rig.dir.filePath("plain"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
            f.close();
            QVERIFY(QFile::link(f.fileName(), rig.Link(7)));
        }
        rig.serial->SetCommPort(7);
        // A failed open leaves the control closed, and Input and Output on that closed control
        // must raise as well.
        QVERIFY_THROWS_EXCEPTION(SerialError, rig.serial->SetPortOpen(true));
        QVERIFY(!rig.serial->PortOpen());
        QVERIFY_THROWS_EXCEPTION(SerialError, rig.serial->Input());
        QVERIFY_THROWS_EXCEPTION(SerialError, rig.serial->Output("&IC"));
    }

    void openingABusyPortRaises()
    {
        sim::PtyDevice device;
        Rig rig;
        rig.Open(device);
        // A second control over the same table asks for port 3 while the first control still holds
        // it open.
        auto second = MakeQtSerialControl(rig.table);
        second->SetCommPort(3);
        QVERIFY_THROWS_EXCEPTION(SerialError, second->SetPortOpen(true));
        QVERIFY(!second->PortOpen());
        // The first user is undisturbed, and the port is free again once it closes.
        rig.serial->Output("&IC");
        QVERIFY(device.WaitForReceived(3));
        // Closing the first control frees the port, so the second control's open now succeeds.
        rig.serial->SetPortOpen(false);
        second->SetPortOpen(true);
        QVERIFY(second->PortOpen());
    }

    void aPortThatVanishesWhileOpenRaises_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("Input") << "Input";
        QTest::newRow("Output") << "Output";
        QTest::newRow("WaitForInput") << "WaitForInput";
        QTest::newRow("reply wait") << "ReadAtLeast";
    }
    void aPortThatVanishesWhileOpenRaises()
    {
        QFETCH(QString, operation);
        sim::PtyDevice device;
        Rig rig;
        rig.Open(device);
        // The device is removed while the port is open, and each operation in turn must notice
        // this.
        device.Vanish();
        QElapsedTimer timer;
        timer.start();
        bool raised = false;
        try {
            // Two calls: the first may still succeed on what the OS had buffered.
            for (int i = 0; i < 2; ++i) {
                if (operation == "Input")
                    rig.serial->Input();
                else if (operation == "Output")
                    rig.serial->Output("&IC");
                else if (operation == "WaitForInput")
                    rig.serial->WaitForInput(300);
                else
                    rig.Collect(8, 0.3f);
            }
        } catch (const SerialError &) {
            raised = true;
        }
        QVERIFY(raised);
        // Even the 300 ms waits must end in an error within a second rather than hang on a gone
        // device.
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        // After the error the control has closed itself, and reopening fails because the slave
        // node no longer exists.
        QVERIFY(!rig.serial->PortOpen());
        // The device is gone for good: its node is gone and opening it again fails.
        QVERIFY(!QFileInfo::exists(device.SlavePath()));
        QVERIFY_THROWS_EXCEPTION(SerialError, rig.serial->SetPortOpen(true));
        QVERIFY(!rig.serial->PortOpen());
    }
};

// Runs the test slots with a console application and no GUI.
QTEST_GUILESS_MAIN(TestSerialControl)
#include "test_serialcontrol.moc"
