// The transmitter-settings window against the key simulator on a pseudo-terminal, through the
// real serial control and port table: the bytes on the wire for the load sequence, OK, a failed
// write, CANCEL and a missing transmitter. These run on the real clock; the failing cases take
// the protocol's own time-outs (about 4.5 s each), which is the behaviour they prove.
#include "controls/LedControl.h"
#include "modules/Module1.h"
#include "serial/Clock.h"
#include "serial/PortTable.h"
#include "serial/SerialControl.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/frmSettingTXTestAccess.h"
#include "support/sim/KeySimulator.h"
#include "txsettings/frmSettingTX.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

namespace {
using sim::KeySimulator;
// The commands that switch the key on and off; the tests expect KeyOn() true after the load and
// false after kOff.
const QByteArray kOn("&ON"), kOff("&OF");
// Builds one three-byte frame as the simulator records it; the ints are narrowed to uint8_t so
// tests can write plain literals such as 0xA8.
QByteArray F(int b1, int b2, int b3) { return KeySimulator::Frame(uint8_t(b1), uint8_t(b2), uint8_t(b3)); }

// A key on port COM5 of a ports folder of its own, and the window opened on it.
struct SimRig {
    // The temporary folder serves as the ports folder; it must stay declared before table, because
    // table is built from dir.path() and members are initialised in declaration order.
    QTemporaryDir dir;
    PortTable table{dir.path()};
    KeySimulator key;
    ScriptedMessageBoxes boxes;
    Services services;
    // QPointer goes null if the window is destroyed first, so the destructor's delete then
    // receives nullptr and does nothing.
    QPointer<frmSettingTX> win;
    // Counts Chiudi signals; every test expects exactly one, whether the window closes by OK,
    // CANCEL or a failed load.
    int chiudi = 0;
    // Number of commands recorded when the load finished, so later checks can look only at what
    // the window sent afterwards.
    int loadCommands = 0;

    explicit SimRig(const sim::Transmitter &tx)
    {
        PathDati = PROGRAM_DIR;
        key.SetTransmitter(tx);
        key.LinkAs(dir.filePath("COM5"));
        services.clock = &DefaultClock();
        services.ports = &table;
        // The lambda captures this, so every serial control the window makes goes through this
        // rig's port table; the rig must outlive the window.
        services.makeSerial = [this] { return MakeQtSerialControl(table); };
    }
    // The destructor body runs before the members are destroyed, so the window goes before the
    // key, the table and the folder.
    ~SimRig() { delete win.data(); }

    // RunLoad returns only when the load is over (noTransmitter times open() at about 4.5 s),
    // which is why loadCommands can be read right after it.
    void open()
    {
        win = new frmSettingTX(services);
        // Port 5 is the COM5 link made in the constructor.
        const int16_t port = 5;
        win->PortaComm(port);
        // Connected before the load, so a Chiudi emitted by a failed load (no transmitter, port
        // gone) is still counted.
        QObject::connect(win.data(), &frmSettingTX::Chiudi, [this] { ++chiudi; });
        win->show();
        frmSettingTXTestAccess::RunLoad(win);
        loadCommands = key.CommandBytes().size();
    }
    QList<QByteArray> commandsAfterLoad() const { return key.CommandBytes().mid(loadCommands); }
};
} // namespace

class TestFrmSettingTXSim : public QObject {
    Q_OBJECT
private slots:
    void openingWithTwoChannels()
    {
        sim::Transmitter tx;
        tx.channels = 2;
        tx.modes = {3, 2, 1, 1};
        tx.time = 228;
        tx.buzzer = 2;
        tx.ledBlue = 1;
        tx.ledOrange = 2;
        SimRig r(tx);
        r.open();
        const SettingsControls ctl(r.win);
        // With two channels only A8 and A9 are read for modes, then AF for the time, AE for the
        // buzzer, AD for the blue LED and AC for the orange one.
        QCOMPARE(sim::WithoutRetries(r.key.CommandBytes()),
                 (QList<QByteArray>{kOn, F(0x50, 0, 0), F(0x53, 0, 0), F(0x20, 0xA8, 0), F(0x20, 0xA9, 0),
                                    F(0x20, 0xAF, 0), F(0x20, 0xAE, 0), F(0x20, 0xAD, 0), F(0x20, 0xAC, 0)}));
        // Every recorded command, repeats included, must come at 19200 baud.
        for (const sim::Command &c : r.key.Commands())
            QCOMPARE(c.baud, 19200);
        QVERIFY(r.key.KeyOn());
        QCOMPARE(frmSettingTXTestAccess::NumCH(r.win), int16_t(2));
        // Mode 3 shows as OFF and mode 2 as 3 sec.; time 228 shows as 15 sec., and blue 1 and
        // orange 2 become colours 4 and 1.
        QCOMPARE(ctl.cmbA[0]->currentText(), QString("OFF"));
        QCOMPARE(ctl.cmbA[1]->currentText(), QString("3 sec."));
        QVERIFY(ctl.cmbA[2]->isHidden());
        QCOMPARE(ctl.cmbTempo->currentText(), QString("15 sec."));
        QCOMPARE(ctl.cmbBuzzer->currentText(), QString("OFF"));
        QCOMPARE(ctl.LedBlu->colore(), 4);
        QCOMPARE(ctl.LedOrange->colore(), 1);
        QVERIFY(r.boxes.shown.isEmpty());
    }

    void okWritesEverything()
    {
        sim::Transmitter tx;
        tx.channels = 2;
        SimRig r(tx);
        r.open();
        const SettingsControls ctl(r.win);
        // Worked: index 1 goes out as mode 2 and index 2 as mode 3, tempo index 2 as 128, buzzer
        // index 1 as 2, orange colour 5 and blue colour 4 both as 1.
        ctl.cmbA[0]->setCurrentIndex(1);
        ctl.cmbA[1]->setCurrentIndex(2);
        ctl.cmbTempo->setCurrentIndex(2);
        ctl.cmbBuzzer->setCurrentIndex(1);
        ctl.LedOrange->setColore(5);
        ctl.LedBlu->setColore(4);
        QTest::mouseClick(Control<QPushButton>(r.win, "cmdOK"), Qt::LeftButton);
        // Seven writes follow the load: six settings and &OF.
        QVERIFY(r.key.WaitFor([&] { return r.key.CommandBytes().size() >= r.loadCommands + 7; }));
        QCOMPARE(r.commandsAfterLoad(), (QList<QByteArray>{F(0xA0, 0xA8, 2), F(0xA0, 0xA9, 3), F(0xA0, 0xAF, 128),
                                                           F(0xA0, 0xAE, 2), F(0xA0, 0xAC, 1), F(0xA0, 0xAD, 1), kOff}));
        const sim::Transmitter now = r.key.GetTransmitter();
        QCOMPARE(now.modes[0], uint8_t(2));
        QCOMPARE(now.modes[1], uint8_t(3));
        QCOMPARE(now.time, uint8_t(128));
        QCOMPARE(now.buzzer, uint8_t(2));
        QCOMPARE(now.ledOrange, uint8_t(1));
        QCOMPARE(now.ledBlue, uint8_t(1));
        QVERIFY(!r.key.KeyOn());
        QVERIFY(r.boxes.shown.isEmpty());
        QCOMPARE(r.chiudi, 1);
        // The window released the port.
        QVERIFY(r.key.WaitFor([&] { return !r.key.PortOpen(); }));
    }

    void thirdChannelWriteFails()
    {
        sim::Transmitter tx;
        tx.channels = 4;
        tx.time = 46;
        SimRig r(tx);
        r.open();
        const SettingsControls ctl(r.win);
        // The key stays silent on every frame beginning like the channel-C write, so its three
        // tries go unanswered.
        r.key.OverrideNext(-1, sim::Fault::Silence(), sim::StartsWith(F(0xA0, 0xAA, 0).left(2)));
        for (int i = 0; i < 4; ++i)
            ctl.cmbA[i]->setCurrentIndex(2);
        ctl.cmbTempo->setCurrentIndex(0);
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(Control<QPushButton>(r.win, "cmdOK"), Qt::LeftButton);
        // Three tries of about 1.5 s at channel C, one right after the other.
        const qint64 ms = t.elapsed();
        // Timed around the click alone: the click returns only after the three tries of about 1.5
        // s each.
        QVERIFY2(ms > 4400 && ms < 5500, qPrintable(QString::number(ms)));
        QVERIFY(r.key.WaitFor([&] { return r.key.CommandBytes().size() >= r.loadCommands + 6; }));
        // After the failure no channel D and no time are written, but &OF is still sent.
        QCOMPARE(r.commandsAfterLoad(), (QList<QByteArray>{F(0xA0, 0xA8, 3), F(0xA0, 0xA9, 3), F(0xA0, 0xAA, 3),
                                                           F(0xA0, 0xAA, 3), F(0xA0, 0xAA, 3), kOff}));
        QCOMPARE(r.boxes.texts(), QStringList{"Problem with saving settings"});
        QCOMPARE(r.boxes.shown[0].icon, MsgIcon::Critical);
        const sim::Transmitter now = r.key.GetTransmitter();
        QCOMPARE(now.modes[0], uint8_t(3));
        QCOMPARE(now.modes[1], uint8_t(3));
        QCOMPARE(now.modes[3], uint8_t(1)); // channel D: not written
        QCOMPARE(now.time, uint8_t(46));    // nor the time
        QCOMPARE(r.chiudi, 1);
    }

    void cancelRightAfterTheLoad()
    {
        sim::Transmitter tx;
        tx.channels = 3;
        SimRig r(tx);
        r.open();
        // &ON, P, S, three modes, time, buzzer, two LEDs.
        QCOMPARE(sim::WithoutRetries(r.key.CommandBytes()).size(), 3 + 3 + 4);
        QTest::mouseClick(Control<QPushButton>(r.win, "cmdCancel"), Qt::LeftButton);
        // CANCEL writes nothing: the only command after the load is &OF.
        QVERIFY(r.key.WaitForCommands(r.loadCommands + 1));
        QCOMPARE(r.commandsAfterLoad(), QList<QByteArray>{kOff});
        QCOMPARE(r.chiudi, 1);
    }

    void noTransmitter()
    {
        sim::Transmitter tx;
        tx.connected = false;
        SimRig r(tx);
        int chiudiAtMessage = -1;
        // Records the Chiudi count at the moment the message appears, to prove the message comes
        // before Chiudi.
        r.boxes.onShow = [&](const ScriptedMessageBoxes::Shown &) { chiudiAtMessage = r.chiudi; };
        QElapsedTimer t;
        t.start();
        r.open();
        const qint64 ms = t.elapsed();
        QVERIFY2(ms > 4500 && ms < 6000, qPrintable(QString::number(ms)));
        QVERIFY(r.key.WaitForCommands(6));
        // Compared without WithoutRetries, so the three S frames sent to the silent transmitter
        // all show.
        QCOMPARE(r.key.CommandBytes(), (QList<QByteArray>{kOn, F(0x50, 0, 0), F(0x53, 0, 0), F(0x53, 0, 0),
                                                          F(0x53, 0, 0), kOff}));
        QCOMPARE(r.boxes.texts(), QStringList{"No TX connect"});
        QCOMPARE(r.boxes.shown[0].icon, MsgIcon::Information);
        QCOMPARE(chiudiAtMessage, 0);
        QCOMPARE(r.chiudi, 1);
        QVERIFY(!r.win->isVisible());
    }

    // The port's link points nowhere (the key was unplugged before the window opened).
    void portGone()
    {
        sim::Transmitter tx;
        SimRig r(tx);
        // Vanish happens before open(), so the load fails at once: only a message is checked, no
        // timing.
        r.key.Vanish();
        r.open();
        QCOMPARE(r.boxes.shown.size(), 1);
        QVERIFY(r.boxes.shown[0].text.startsWith("No key connect"));
        QCOMPARE(r.chiudi, 1);
        QVERIFY(!r.win->isVisible());
    }
};

// QTEST_MAIN starts an application object able to show the window.
QTEST_MAIN(TestFrmSettingTXSim)
#include "test_frmsettingtx_sim.moc"
