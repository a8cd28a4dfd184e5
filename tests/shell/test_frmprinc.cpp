// The main window's start-up and device detection, on scripted serial controls and a fake clock.
#include "codemem/frmDatiPalm.h"
#include "controls/ButtonKeys.h"
#include "modules/BasLingua.h"
#include "modules/Module1.h"
#include "protocol/Detection.h"
#include "serial/DeviceLink.h"
#include "shell/frmPrinc.h"
#include "support/FakeClock.h"
#include "support/FakePortTable.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/ScriptedSerial.h"
#include "support/frmPrincTestAccess.h"
#include "support/frmSettingTXTestAccess.h"
#include "support/sim/KeyModel.h"
#include "txsettings/frmSettingTX.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <map>

namespace {

using Access = frmPrincTestAccess;

// This is the reply the bench gives for interface ports. It starts with the same TUNOR433W01 mark
// that the probeReplies interface rows use.
const QByteArray kMpiId = "TUNOR433W01 memory programming interface."; // 42 characters

// Devices answering "&IC", by port number; ports in `dead` exist but cannot be opened.
struct Bench {
    // Every control the bench makes runs on this fake clock, so probe timeouts pass without real
    // waiting.
    FakeClock clock{43200.0};
    FakePortTable ports;
    // Maps a port number to its reply to "&IC". A port that is absent here stays silent.
    std::map<int, QByteArray> answers;
    std::set<int> dead;
    // The main window's control is the first one makeSerial builds.
    ScriptedSerial *serial = nullptr;      // the main window's control
    ScriptedSerial *workSerial = nullptr;  // the control of the work window opened last
    QList<QByteArray> workWrites;          // what the work windows wrote (outlives their controls)
    sim::KeyModel key;                     // what the work windows talk to (a key, switched on or not)
    Services services;

    Bench()
    {
        // The key's answer to 'P' looks like a channel count of 3.
        key.OverrideNext(-1, sim::Fault::Garbage(QByteArray("\x01\x03", 2)), sim::Equals(QByteArray("P\0\0", 3)));
        services.clock = &clock;
        services.ports = &ports;
        services.programDir = PROGRAM_DIR;
        // The window asks this factory for each control it needs. The first call serves the main
        // window; every later call serves a work window.
        services.makeSerial = [this] {
            auto s = std::make_unique<ScriptedSerial>(clock);
            ScriptedSerial *self = s.get();
            (serial ? workSerial : serial) = self;
            // Only work-window controls talk to the key model. The main control gets only scripted
            // replies.
            if (self != serial)
                self->SetDevice(key);
            self->SetResponder([this, self](const QByteArray &w) -> QList<ScriptedSerial::Chunk> {
                // Work-window writes are logged and get no scripted chunks.
                if (self != serial) {
                    workWrites << w;
                    return {};
                }
                // The main control answers only "&IC", and only on a port listed in `answers`,
                // with one chunk whose time is 0.02.
                if (w != "&IC")
                    return {};
                const auto it = answers.find(self->CommPort());
                if (it == answers.end())
                    return {};
                return {{0.02, it->second}};
            });
            // The port set is read at each call, so a test can add or remove ports between ticks.
            s->SetPortExists([this](int n) { return ports.ports.count(n) > 0; });
            return s;
        };
    }
    // Exchanges: the ports opened, in order.
    QStringList opened() const
    {
        QStringList o;
        for (const QString &e : serial->events)
            if (e.startsWith("open"))
                o << e.section(' ', 1, 1);
        return o;
    }
};

} // namespace

class TestFrmPrinc : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Keep the application-data folder of the start-up inside a temporary folder.
        QVERIFY(home_.isValid());
        // The start-up's application-data folder goes under XDG_DATA_HOME, so it must be set
        // before any window is built.
        qputenv("XDG_DATA_HOME", home_.path().toUtf8());
        InstallButtonKeys(); // as the program does at start-up
    }

    void startupDetection_data()
    {
        // `list` is the comma-joined port list the window should report. A value of -1 means no
        // such device was found.
        QTest::addColumn<QList<int>>("present");
        QTest::addColumn<QList<int>>("keys");    // ports answering ZENTROVA
        QTest::addColumn<QList<int>>("mpis");    // ports answering as the interface
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("portaKey");
        QTest::addColumn<int>("portaMPI");
        QTest::newRow("no port") << QList<int>{} << QList<int>{} << QList<int>{} << "" << -1 << -1;
        QTest::newRow("silent ports") << QList<int>{1, 3, 7} << QList<int>{} << QList<int>{} << "1,3,7" << -1 << -1;
        QTest::newRow("key and interface") << QList<int>{1, 4} << QList<int>{4} << QList<int>{1} << "1,4" << 4 << 1;
        // When two ports both answer as the key, the later port number is the one kept.
        QTest::newRow("last key wins") << QList<int>{2, 5} << QList<int>{2, 5} << QList<int>{} << "2,5" << 5 << -1;
        QTest::newRow("ports up to 100") << QList<int>{1, 100} << QList<int>{100} << QList<int>{} << "1,100" << 100 << -1;
    }
    void startupDetection()
    {
        QFETCH(QList<int>, present);
        QFETCH(QList<int>, keys);
        QFETCH(QList<int>, mpis);
        QFETCH(QString, list);
        QFETCH(int, portaKey);
        QFETCH(int, portaMPI);
        Bench b;
        // The present ports exist for makeSerial's SetPortExists check and for the window's port
        // list.
        b.ports.ports = std::set<int>(present.begin(), present.end());
        for (int k : keys)
            b.answers[k] = "ZENTROVA";
        for (int m : mpis)
            b.answers[m] = kMpiId;
        frmPrinc w(b.services);
        w.Form_Load();
        QCOMPARE(Access::ListaPorte(w), list);
        QCOMPARE(int(frmPrincTestAccess::PortaKey(w)), portaKey);
        QCOMPARE(int(frmPrincTestAccess::PortaMPI(w)), portaMPI);
        QCOMPARE(Control<QToolButton>(&w, "cmdSettingTX")->isEnabled(), portaKey != -1);
        QCOMPARE(Control<QToolButton>(&w, "CmdMPI")->isEnabled(), portaMPI != -1);
        // Both probes on every port, each port opened for one exchange and closed again.
        QCOMPARE(b.opened().size(), 2 * present.size());
        QVERIFY(!b.serial->PortOpen());
        // Detection ends with the one-second connection timer running.
        QVERIFY(frmPrincTestAccess::tmrConn(w).isActive());
        QCOMPARE(frmPrincTestAccess::tmrConn(w).interval(), 1000);
    }

    void probeReplies_data()
    {
        // The three flags give the expected results of CheckKey, CheckMPI and CheckKeyTX for each
        // reply.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("key");
        QTest::addColumn<bool>("mpi");
        QTest::addColumn<bool>("keyTX");
        QTest::newRow("exact key") << QByteArray("ZENTROVA") << true << false << true;
        // Trailing bytes are accepted by CheckKey but not by CheckKeyTX, which needs the exact
        // eight characters.
        QTest::newRow("key with more") << QByteArray("ZENTROVA\r\n") << true << false << false;
        QTest::newRow("key in lower case") << QByteArray("zentrova") << false << false << false;
        QTest::newRow("too short") << QByteArray("ZENTROV") << false << false << false;
        // An interface reply of 40 bytes is refused and one of 41 is accepted. The mark may sit
        // anywhere, as with 38 bytes of 'x' in front.
        QTest::newRow("interface 40") << QByteArray("TUNOR433W01").leftJustified(40, '.') << false << false << false;
        QTest::newRow("interface 41") << QByteArray("TUNOR433W01").leftJustified(41, '.') << false << true << false;
        QTest::newRow("interface id late in reply") << QByteArray(38, 'x') + "TUNOR433W01" << false << true << false;
        // The length is given explicitly because the reply contains a zero byte.
        QTest::newRow("garbage") << QByteArray("\xff\x00\x13garbage-garbage-garbage-garbage-garbage-garbage", 48) << false << false << false;
    }
    void probeReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, key);
        QFETCH(bool, mpi);
        QFETCH(bool, keyTX);
        FakeClock clock(1000.0);
        // Every reply comes as two chunks, the first 5 bytes at 0.01 and the rest at 0.05, so each
        // check has to gather across chunks.
        ScriptedSerial s(clock, [&](const QByteArray &) -> QList<ScriptedSerial::Chunk> {
            return {{0.01, reply.left(5)}, {0.05, reply.mid(5)}};
        });
        DeviceLink link(s, clock);
        const int16_t port = 3;
        QCOMPARE(CheckKey(link, port), key);
        QCOMPARE(CheckMPI(link, port), mpi);
        QCOMPARE(CheckKeyTX(link, port), keyTX);
        // Each check closes the port when it is done.
        QVERIFY(!s.PortOpen());
        // Each of the three checks writes "&IC" exactly once.
        QCOMPARE(s.writes, (QList<QByteArray>{"&IC", "&IC", "&IC"}));
    }

    void probeTimingAndErrors()
    {
        FakeClock clock(1000.0);
        ScriptedSerial s(clock);
        DeviceLink link(s, clock);
        // Only port 1 exists, so port 2 cannot be opened.
        s.SetExistingPorts({1});
        const int16_t silent = 1, missing = 2;
        // A silent port costs the 0.3 s of each detection probe and about 1 s of the key check.
        QVERIFY(!CheckKey(link, silent));
        // CheckKey on a silent port waits out its 0.3 s, plus at most 0.06 s.
        QVERIFY(clock.Elapsed() >= 0.3 && clock.Elapsed() < 0.36);
        const double before = clock.Elapsed();
        QVERIFY(!CheckKeyTX(link, silent));
        // CheckKeyTX on a silent port waits a little over 1 s.
        QVERIFY(clock.Elapsed() - before > 1.0 && clock.Elapsed() - before < 1.06);
        // A port that cannot be opened is no device and costs nothing; the check still leaves
        // the faster line settings in force.
        QVERIFY(!CheckMPI(link, missing));
        QVERIFY(!CheckKeyTX(link, missing));
        // Even though the port could not be opened, CheckKeyTX leaves the 19200 settings in place.
        QCOMPARE(s.Settings(), QString("19200,N,8,1"));
        // A port that vanishes during the exchange leaves the port closed.
        s.SetResponder([&](const QByteArray &) -> QList<ScriptedSerial::Chunk> { s.VanishOnNextInput(); return {}; });
        QVERIFY(!CheckKey(link, silent));
        QVERIFY(!s.PortOpen());
    }

    void timerProbesOnlyWhenTheListChanges()
    {
        Bench b;
        b.ports.ports = {1, 4};
        b.answers[1] = kMpiId;
        b.answers[4] = "ZENTROVA";
        frmPrinc w(b.services);
        w.Form_Load();
        QCOMPARE(int(frmPrincTestAccess::PortaKey(w)), 4);
        QCOMPARE(int(frmPrincTestAccess::PortaMPI(w)), 1);

        // Unchanged list: no exchange, and the buttons stay even though the key is gone.
        b.serial->events.clear();
        b.answers.erase(4);
        Access::Tick(w);
        QVERIFY(b.serial->events.isEmpty());
        QVERIFY(Control<QToolButton>(&w, "cmdSettingTX")->isEnabled());
        QVERIFY(frmPrincTestAccess::tmrConn(w).isActive());

        // The list goes from 1,4 to 1: found anew from port 1 alone.
        b.ports.ports = {1};
        Access::Tick(w);
        QCOMPARE(Access::ListaPorte(w), QString("1"));
        QCOMPARE(b.opened(), (QStringList{"COM1", "COM1"}));
        QCOMPARE(int(frmPrincTestAccess::PortaKey(w)), -1);
        QCOMPARE(int(frmPrincTestAccess::PortaMPI(w)), 1);
        QVERIFY(!Control<QToolButton>(&w, "cmdSettingTX")->isEnabled());
        QVERIFY(Control<QToolButton>(&w, "CmdMPI")->isEnabled());

        // An empty list disables both.
        b.ports.ports = {};
        Access::Tick(w);
        QCOMPARE(Access::ListaPorte(w), QString());
        QVERIFY(!Control<QToolButton>(&w, "cmdSettingTX")->isEnabled());
        QVERIFY(!Control<QToolButton>(&w, "CmdMPI")->isEnabled());
    }

    void probesRunAt9600UntilTheKeyCheck()
    {
        Bench b;
        b.ports.ports = {2};
        b.answers[2] = "ZENTROVA";
        frmPrinc w(b.services);
        w.Form_Load();
        // Before any key check, both probes open the port at 9600.
        QCOMPARE(b.serial->settingsAtOpen, (QStringList{"9600,N,8,1", "9600,N,8,1"}));
        // The window's own key link is used, so the switch to 19200 affects its later probes.
        QVERIFY(CheckKeyTX(Access::KeyLink(w), frmPrincTestAccess::PortaKey(w)));
        b.ports.ports = {2, 3};
        b.serial->settingsAtOpen.clear();
        Access::Tick(w);
        // After the key check, both ports are probed twice, all four opens at 19200.
        QCOMPARE(b.serial->settingsAtOpen, QStringList(4, "19200,N,8,1"));
    }

    void windowAtStartup()
    {
        Bench b;
        const QString appData = home_.path() + "/Zentrova";
        // The folder is removed so the start-up has to create it.
        QDir(appData).removeRecursively();
        frmPrinc w(b.services);
        w.Form_Load();
        QCOMPARE(w.windowTitle(), QString("VIDIVAZUVA V0.30"));
        QCOMPARE(w.size(), QSize(666, 456));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const int freeH = screen.height() - w.height();
        // The window sits a third of the free height down and is centred across, within 1 pixel.
        // On a 1080-pixel-high screen, (1080 - 456) / 3 = 208.
        QVERIFY(qAbs((w.y() - screen.top()) - freeH / 3) <= 1);
        QVERIFY(qAbs((w.x() - screen.left()) - (screen.width() - w.width()) / 2) <= 1);
        QVERIFY(QFileInfo(appData).isDir());
        // A non-empty programDir becomes PathDati as given, without a trailing '/'.
        QCOMPARE(PathDati, QString(PROGRAM_DIR));
        QVERIFY(!PathDati.endsWith('/'));
        QVERIFY(Control<QToolButton>(&w, "CmdMPI")->isHidden());
        QCOMPARE(MsgLingua[52], QString("&SAVE")); // the message table is filled for English
        QCOMPARE(Control<QToolButton>(&w, "cmdSettingTX")->text(), QString("Key Comunication"));
        QCOMPARE(Control<QToolButton>(&w, "cmdSettingTX")->toolTip(), QString("Setting TX"));
        QCOMPARE(Control<QToolButton>(&w, "cmdExit")->toolTip(), QString("EXIT"));
        QCOMPARE(Control<QLabel>(&w, "Image1")->geometry(), QRect(184, 144, 297, 297));

        // An existing folder stays untouched.
        QFile marker(appData + "/keep.txt");
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        // With programDir empty, PathDati falls back to the executable's folder.
        b.services.programDir.clear(); // the program's own folder
        frmPrinc w2(b.services);
        w2.Form_Load();
        QVERIFY(QFileInfo::exists(appData + "/keep.txt"));
        QCOMPARE(PathDati, QCoreApplication::applicationDirPath());
    }

    void keyButtonRefusesWithoutAnExactKey_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("vanish");
        QTest::newRow("key answering more than ZENTROVA") << QByteArray("ZENTROVA\r\n") << false;
        QTest::newRow("port gone since the last detection") << QByteArray("ZENTROVA") << true;
    }
    void keyButtonRefusesWithoutAnExactKey()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, vanish);
        Bench b;
        ScriptedMessageBoxes boxes;
        b.ports.ports = {3};
        b.answers[3] = reply;
        frmPrinc w(b.services);
        w.Form_Load();
        QCOMPARE(int(frmPrincTestAccess::PortaKey(w)), 3);
        // Removing the port after detection makes the key check at the click fail, although the
        // button is still enabled.
        if (vanish)
            b.ports.ports = {};
        auto *button = Control<QToolButton>(&w, "cmdSettingTX");
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{"No key connect"});
        QCOMPARE(boxes.shown[0].icon, MsgIcon::Exclamation);
        QCOMPARE(boxes.shown[0].buttons, MsgButtons::OK);
        QCOMPARE(boxes.shown[0].title, AppTitle());
        // Neither refusal opens the settings window or disables the main window.
        QVERIFY(!Access::SettingsWindow(w));
        QVERIFY(w.isEnabled());
        QVERIFY(frmPrincTestAccess::tmrConn(w).isActive());
        // No work-window control is ever made when the check fails.
        QVERIFY(b.workSerial == nullptr);
        // The check leaves the faster line settings in force, whatever its result.
        QCOMPARE(b.serial->Settings(), QString("19200,N,8,1"));
    }

    void keyButtonWithoutKey()
    {
        Bench b;
        ScriptedMessageBoxes boxes;
        frmPrinc w(b.services);
        w.Form_Load();
        QVERIFY(!Control<QToolButton>(&w, "cmdSettingTX")->isEnabled());
        // The handler is called directly because the button is disabled. It still warns and
        // touches no port.
        Access::ClickSettingTX(w);
        QCOMPARE(boxes.texts(), QStringList{"No key connect"});
        QCOMPARE(boxes.shown[0].icon, MsgIcon::Exclamation);
        QCOMPARE(boxes.shown[0].buttons, MsgButtons::OK);
        QVERIFY(b.serial->events.isEmpty()); // no port was touched
        QVERIFY(w.isEnabled());
        QVERIFY(frmPrincTestAccess::tmrConn(w).isActive());
    }

    void keyButtonOpensTheSettingsWindowAndItsCloseRevivesTheMainWindow()
    {
        Bench b;
        ScriptedMessageBoxes boxes;
        // Only port 6 answers as the key, so the settings window must receive port 6.
        b.ports.ports = {2, 6};
        b.answers[6] = "ZENTROVA";
        frmPrinc w(b.services);
        w.Form_Load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Detection events are cleared so that the next checks see only what the click caused.
        b.serial->events.clear();

        QTest::mouseClick(Control<QToolButton>(&w, "cmdSettingTX"), Qt::LeftButton);
        QVERIFY(boxes.shown.isEmpty());
        QPointer<frmSettingTX> tx = Access::SettingsWindow(w);
        QVERIFY(tx);
        QVERIFY(tx->isVisible());
        QVERIFY(!w.isEnabled());
        // The timer stops while the work window is open, so no detection runs underneath it.
        QVERIFY(!frmPrincTestAccess::tmrConn(w).isActive());
        QCOMPARE(frmSettingTXTestAccess::Porta(tx), int16_t(6));
        QVERIFY(qAbs(tx->x() - (w.x() + (w.width() - tx->width()) / 2)) <= 1);
        // The settings window is centred across the main window and placed 400 / 15 = 26 pixels
        // below its top.
        QVERIFY(qAbs(tx->y() - (w.y() + 400 / 15)) <= 1);
        // The main window's own control only made the key check.
        QCOMPARE(b.serial->events, (QStringList{"open COM6 19200,N,8,1", "close COM6"}));

        // The load sequence reads the transmitter through the window's own control.
        QTRY_VERIFY(!tx || frmSettingTXTestAccess::NumCH(tx) == 2);
        QVERIFY2(tx, qPrintable(boxes.texts().join('|')));
        // The work window's writes go through its own control, starting with "&ON" and, after
        // Cancel, ending with "&OF".
        QVERIFY(b.workWrites.size() > 3);
        QCOMPARE(b.workWrites.first(), QByteArray("&ON"));

        // Closing the main window is refused while the work window is open.
        w.close();
        QVERIFY(w.isVisible());

        QTest::mouseClick(Control<QPushButton>(tx, "cmdCancel"), Qt::LeftButton);
        QTRY_VERIFY(tx.isNull());
        QCOMPARE(b.workWrites.last(), QByteArray("&OF"));
        QVERIFY(w.isEnabled());
        QVERIFY(frmPrincTestAccess::tmrConn(w).isActive());
        // No detection is forced by the close.
        QCOMPARE(b.serial->events.size(), 2);
        Access::Tick(w);
        QCOMPARE(b.serial->events.size(), 2);
        // A key plugged in on a new port while the work window was open is found on the next tick.
        b.ports.ports = {2, 6, 9};
        b.answers[9] = "ZENTROVA";
        Access::Tick(w);
        QCOMPARE(int(frmPrincTestAccess::PortaKey(w)), 9);
        QVERIFY(Control<QToolButton>(&w, "cmdSettingTX")->isEnabled());
    }

    void mpiButtonWithoutInterface()
    {
        Bench b;
        ScriptedMessageBoxes boxes;
        frmPrinc w(b.services);
        w.Form_Load();
        Access::ClickMPI(w);
        // Without an interface, the click only warns, with the same icon, buttons and title as the
        // key warning.
        QCOMPARE(boxes.texts(), QStringList{"No MPI connect"});
        QCOMPARE(boxes.shown[0].icon, MsgIcon::Exclamation);
        QCOMPARE(boxes.shown[0].buttons, MsgButtons::OK);
        QCOMPARE(boxes.shown[0].title, AppTitle());
        QVERIFY(!Access::CodeMemWindow(w));
        QVERIFY(w.isEnabled());
    }

    void mpiButtonOpensTheCodeMemoryWindow_data()
    {
        QTest::addColumn<bool>("portGone");
        QTest::newRow("read cancelled by the user") << false;
        QTest::newRow("port gone: the window ends while it is shown") << true;
    }
    void mpiButtonOpensTheCodeMemoryWindow()
    {
        QFETCH(bool, portGone);
        // The window makes its working copy beside the program: use a folder of our own.
        QTemporaryDir program;
        // The data file is copied into a folder of the test's own, because the window writes its
        // working copy next to it.
        QVERIFY(QFile::copy(QString(PROGRAM_DIR) + "/Dati.qvx", program.path() + "/Dati.qvx"));
        Bench b;
        b.services.programDir = program.path();
        ScriptedMessageBoxes boxes;
        // Every question is answered No, so the read started by the window ends as cancelled.
        boxes.defaultAnswer = MsgResult::No; // "Retry ?" after the silent first location
        b.ports.ports = {1};
        b.answers[1] = kMpiId;
        frmPrinc w(b.services);
        w.Form_Load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(int(frmPrincTestAccess::PortaMPI(w)), 1);
        b.serial->events.clear();
        if (portGone)
            b.ports.ports = {};

        Access::ClickMPI(w);
        // The click reuses the port from detection and does not probe the interface again.
        QVERIFY(b.serial->events.isEmpty()); // the interface is not probed again
        if (portGone) {
            // The window could not open its port: it said so and ended during its showing.
            QCOMPARE(boxes.shown.size(), 1);
            // When the port is gone, the one message shown has no icon, and the window closes
            // itself without any user action.
            QCOMPARE(boxes.shown[0].icon, MsgIcon::None);
            QTRY_VERIFY(!Access::CodeMemWindow(w));
        } else {
            QPointer<frmDatiPalm> mem = Access::CodeMemWindow(w);
            QVERIFY(mem);
            // The code-memory window opens at the main window's position, and the main window is
            // disabled while it is open.
            QCOMPARE(mem->pos(), w.pos());
            QVERIFY(!w.isEnabled());
            QVERIFY(!frmPrincTestAccess::tmrConn(w).isActive());
            QTRY_VERIFY(mem.isNull());
            QCOMPARE(boxes.texts().last(), QString("Read operation cancelled!"));
        }
        QVERIFY(w.isEnabled());
        QVERIFY(frmPrincTestAccess::tmrConn(w).isActive());
        // Whichever way the window ended, no Dati.$$$ working file is left in the program folder.
        QVERIFY(!QFileInfo::exists(program.path() + "/Dati.$$$"));
    }

    void versionTest()
    {
        // Versions 4 and 5 are refused and 6 and above are accepted. With no argument, the running
        // system is checked.
        QVERIFY(!CheckVerWin(4));
        QVERIFY(!CheckVerWin(5));
        QVERIFY(CheckVerWin(6));
        QVERIFY(CheckVerWin(10));
        QVERIFY(CheckVerWin()); // this system is a current one
    }

    void exitClosesTheWindow_data()
    {
        // A key of 0 means a mouse click. Any other value is sent as a key press to the focused
        // exit button.
        QTest::addColumn<int>("key"); // 0: a mouse click
        QTest::addColumn<int>("modifiers");
        QTest::newRow("click") << 0 << int(Qt::NoModifier);
        QTest::newRow("Enter on the focused button") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter on the focused button") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("Space on the focused button") << int(Qt::Key_Space) << int(Qt::NoModifier);
    }
    void exitClosesTheWindow()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Bench b;
        frmPrinc w(b.services);
        w.Form_Load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QToolButton *cmdExit = Control<QToolButton>(&w, "cmdExit");
        if (key == 0) {
            QTest::mouseClick(cmdExit, Qt::LeftButton);
        } else {
            // The window must be active before the key press, or the focused button would not
            // receive it.
            w.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w));
            cmdExit->setFocus();
            QVERIFY(cmdExit->hasFocus());
            QTest::keyClick(cmdExit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        }
        // Every way of pressing exit must hide the main window.
        QVERIFY(!w.isVisible());
    }

private:
    // This folder, where XDG_DATA_HOME points, lives as long as the test object, so every test's
    // start-up writes inside it.
    QTemporaryDir home_;
};

// A full application is needed here because the tests show windows and send mouse and key events.
QTEST_MAIN(TestFrmPrinc)
#include "test_frmprinc.moc"
