// The transmitter-settings window on the offscreen platform, with a scripted key on the fake
// clock: the load sequence, the hot spots and the small controls, OK, CANCEL and the ways out.
#include "controls/ButtonKeys.h"
#include "controls/LedControl.h"
#include "controls/PictureBox.h"
#include "modules/Module1.h"
#include "support/FakeClock.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/ScriptedSerial.h"
#include "support/SerialProxy.h"
#include "support/frmSettingTXTestAccess.h"
#include "support/sim/KeyModel.h"
#include "txsettings/frmSettingTX.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {
using sim::KeyModel;
using Access = frmSettingTXTestAccess;

// The frames the window writes, compared byte for byte below.
const QByteArray kOn("&ON"), kOff("&OF");
const QByteArray kP = KeyModel::Frame(KeyModel::kP, 0, 0), kS = KeyModel::Frame(KeyModel::kCount, 0, 0);
// Address and value are cut to one byte each, so for example Write(0x1AA, 1) addresses 0xAA.
QByteArray Read(int addr) { return KeyModel::Frame(KeyModel::kRead, uint8_t(addr), 0); }
QByteArray Write(int addr, int v) { return KeyModel::Frame(KeyModel::kWrite, uint8_t(addr), uint8_t(v)); }

// One window with its key, clock and message boxes.
struct Rig {
    // Tests use only differences of Elapsed(), so the starting value does not enter any check.
    FakeClock clock{40000.0};
    sim::KeyModel key;
    // Every serial object makeSerial returns goes through this one ScriptedSerial and its writes
    // and events log.
    ScriptedSerial serial{clock};
    ScriptedMessageBoxes boxes;
    QList<float> writeTimes;
    Services services;
    QPointer<frmSettingTX> win;
    // chiudi counts the Chiudi signals. loadWrites marks where the load sequence's writes end, for
    // writesAfterLoad().
    int chiudi = 0;
    int loadWrites = 0;

    // A transmitter with `numCH` channels (none connected for 0) whose settings are: all
    // channel modes "Normal" (1), time 46 ("3 sec."), buzzer on (1), orange LED lit (1), blue
    // LED unlit (2). Its answer to 'P' looks like a channel count of 3.
    explicit Rig(int numCH)
    {
        // The window looks for its pictures under PathDati. missingPicture points it elsewhere
        // after the Rig is built.
        PathDati = PROGRAM_DIR;
        sim::Transmitter tx;
        // Only 1 to 4 channels make a connected transmitter, so Rig(0) has none.
        tx.connected = numCH >= 1 && numCH <= 4;
        tx.channels = uint8_t(numCH);
        tx.time = 46;
        tx.ledOrange = 1;
        key.SetTransmitter(tx);
        // Answers matching kP get the two bytes 01 03 in place of the key's own answer. The window
        // still ends up with the transmitter's channel count, as loadWithTwoChannels shows.
        key.OverrideNext(-1, sim::Fault::Garbage(QByteArray("\x01\x03", 2)), sim::Equals(kP));
        serial.SetDevice(key);
        services.clock = &clock;
        // Each call wraps the same ScriptedSerial in a new SerialProxy that records the fake-clock
        // time of each write in writeTimes.
        services.makeSerial = [this] {
            auto p = std::make_unique<SerialProxy>(serial, &clock);
            p->writeTimes = &writeTimes;
            return std::unique_ptr<ISerialControl>(std::move(p));
        };
    }
    // If the window deleted itself, the QPointer is null and deleting null does nothing.
    ~Rig() { delete win.data(); }

    // Creates and shows the window as the main window does; runs the load sequence unless told.
    frmSettingTX *open(bool runLoad = true)
    {
        win = new frmSettingTX(services);
        const int16_t port = 3;
        // Port 3 is what makes the opened port COM3 in the events log.
        win->PortaComm(port);
        // Connected before any load runs, so a Chiudi emitted while loading is counted.
        QObject::connect(win.data(), &frmSettingTX::Chiudi, [this] { ++chiudi; });
        win->show();
        if (runLoad) {
            // Runs the load at once instead of waiting for tmrLoad's 100 ms.
            Access::RunLoad(win);
            loadWrites = serial.writes.size();
        }
        return win;
    }
    QList<QByteArray> writesAfterLoad() const { return serial.writes.mid(loadWrites); }
    // The transmitter gives no answer to reads (or writes) of this setting.
    void Unreadable(int addr) { key.OverrideNext(-1, sim::Fault::Silence(), sim::Equals(Read(addr))); }
    // Silences frames starting with the first two bytes of a write to addr. thirdChannelWriteFails
    // relies on this to silence Write(0xAA, 1).
    void Unwritable(int addr) { key.OverrideNext(-1, sim::Fault::Silence(), sim::StartsWith(Write(addr, 0).left(2))); }
    // Channels are numbered from 1, and cmbA from 0.
    int modeIndex(int ch) const { return SettingsControls(win).cmbA[size_t(ch - 1)]->currentIndex(); }
};

// Lets deferred deletions run.
void ProcessDeletes()
{
    // Runs the deleteLater deletions still queued, so r.win can be checked for null right after.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

class TestFrmSettingTX : public QObject {
    Q_OBJECT
private slots:
    // Installed once for the whole test case.
    void initTestCase() { InstallButtonKeys(); } // as the program does at start-up

    void beforeTheLoadSequence()
    {
        // open(false) leaves tmrLoad pending, so this is the window as first shown.
        Rig r(2);
        frmSettingTX *w = r.open(false);
        const SettingsControls c(w);
        QCOMPARE(w->windowTitle(), QString("Setting TX"));
        QCOMPARE(w->size(), QSize(459, 396));
        QVERIFY(c.tmrLoad->isActive());
        QCOMPARE(c.tmrLoad->interval(), 100);
        QVERIFY(c.tmrLoad->isSingleShot());
        QCOMPARE(Access::Picture(w).size(), QSize(174, 383)); // the design picture
        for (int i = 0; i < 4; ++i) {
            QVERIFY(c.cmbA[i]->isHidden());
            QVERIFY(c.LabelCH[i]->isHidden());
        }
        QCOMPARE(c.cmbTempo->currentIndex(), -1);
        QCOMPARE(c.cmbBuzzer->currentIndex(), -1);
        // The LEDs start at colours 4 and 5 before anything is read.
        QCOMPARE(c.LedBlu->colore(), 4);
        QCOMPARE(c.LedOrange->colore(), 5);
        QVERIFY(r.serial.writes.isEmpty());
        QVERIFY(!r.serial.PortOpen());
        // The timer runs the load sequence by itself.
        QTRY_VERIFY_WITH_TIMEOUT(r.serial.writes.size() >= 3, 2000);
    }

    void loadWithTwoChannels()
    {
        Rig r(2);
        // Each value is checked below against what the controls show: 2 as "3 sec.", 3 as "OFF",
        // 128 as "8 sec." and buzzer 2 as "OFF".
        r.key.SetSetting(0xA8, 2);  // A "3 sec."
        r.key.SetSetting(0xA9, 3);  // B "OFF"
        r.key.SetSetting(0xAF, 128);
        r.key.SetSetting(0xAE, 2);
        r.key.SetSetting(0xAD, 1);  // blue lit
        r.key.SetSetting(0xAC, 2);  // orange unlit
        frmSettingTX *w = r.open();
        const SettingsControls c(w);

        // 19200 baud, no parity, 8 data bits, 1 stop bit. Then come the session start, kP, kS and
        // one read per setting. With two channels only A8 and A9 are read for the modes.
        QCOMPARE(r.serial.events.value(0), QString("open COM3 19200,N,8,1"));
        QCOMPARE(r.serial.writes, (QList<QByteArray>{kOn, kP, kS, Read(0xA8), Read(0xA9), Read(0xAF), Read(0xAE),
                                                      Read(0xAD), Read(0xAC)}));
        // A 100 ms pause on either side of 'P'.
        QVERIFY(r.writeTimes[1] - r.writeTimes[0] >= 0.1f);
        QVERIFY(r.writeTimes[2] - r.writeTimes[1] >= 0.1f);

        // NumCH follows the transmitter's 2 channels, not the 3 that the overridden kP answer
        // looks like.
        QCOMPARE(Access::NumCH(w), int16_t(2));
        QVERIFY(!c.cmbA[0]->isHidden() && !c.cmbA[1]->isHidden());
        QVERIFY(!c.LabelCH[0]->isHidden() && !c.LabelCH[1]->isHidden());
        QVERIFY(c.cmbA[2]->isHidden() && c.cmbA[3]->isHidden());
        QVERIFY(c.LabelCH[2]->isHidden() && c.LabelCH[3]->isHidden());
        QCOMPARE(c.cmbA[0]->currentText(), QString("3 sec."));
        QCOMPARE(c.cmbA[1]->currentText(), QString("OFF"));
        QCOMPARE(c.cmbTempo->currentText(), QString("8 sec."));
        QCOMPARE(c.cmbBuzzer->currentText(), QString("OFF"));
        QCOMPARE(c.LedBlu->colore(), 4);
        // The unlit orange LED reads as colour 1, and the lit blue one keeps 4.
        QCOMPARE(c.LedOrange->colore(), 1);
        // Both images are converted to ARGB32 so that only pixels, not formats, are compared.
        QCOMPARE(Access::Picture(w).toImage().convertToFormat(QImage::Format_ARGB32),
                 QImage(QString(PROGRAM_DIR) + "/Foto/Tunor2chrome.gif").convertToFormat(QImage::Format_ARGB32));
        QVERIFY(r.boxes.shown.isEmpty());
        QCOMPARE(r.chiudi, 0);
    }

    void unreadableSettingsStayUnselected()
    {
        Rig r(3);
        r.Unreadable(0xA9);
        r.Unreadable(0xAF);
        r.Unreadable(0xAC);
        frmSettingTX *w = r.open();
        const SettingsControls c(w);
        // Channel B could not be read, so its list has no selection (-1), while A and C show
        // "Normal" (0).
        QCOMPARE(r.modeIndex(1), 0);
        QCOMPARE(r.modeIndex(2), -1);
        QCOMPARE(r.modeIndex(3), 0);
        QCOMPARE(c.cmbTempo->currentIndex(), -1);
        QCOMPARE(c.LedOrange->colore(), 1);
        QVERIFY(r.boxes.shown.isEmpty());
        // OK leaves what could not be read as the transmitter has it: no 0 for a list without
        // selection, no "unlit" for an LED that only shows unlit.
        c.cmbA[0]->setCurrentIndex(1);
        QTest::mouseClick(c.cmdOK, Qt::LeftButton);
        QCOMPARE(r.writesAfterLoad(),
                 (QList<QByteArray>{Write(0xA8, 2), Write(0xAA, 1), Write(0xAE, 1), Write(0xAD, 2), kOff}));
        QVERIFY(r.boxes.shown.isEmpty());
    }

    // An unreadable setting that the user sets afterwards is written, in its place in the order.
    void unreadableSettingSetByTheUser_data()
    {
        // written is the value expected at `address` after the action, with every other setting as
        // read.
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("written");
        // An unselected mode that is double-clicked becomes "Normal" (1). The same point selects
        // channel B in hotSpots' three-channel row.
        QTest::newRow("channel B, its button double-clicked") << 0xA9 << "channel B" << 1;
        QTest::newRow("time, chosen in the list") << 0xAF << "time list" << 128;
        // A double-click from no selection gives index 0 ("1 sec."), written as 16.
        QTest::newRow("time, its picture double-clicked") << 0xAF << "time picture" << 16;
        QTest::newRow("buzzer, its picture clicked") << 0xAE << "buzzer picture" << 1;
        QTest::newRow("orange LED, clicked") << 0xAC << "orange" << 1;
        QTest::newRow("blue LED, clicked twice") << 0xAD << "blue twice" << 2;
    }
    void unreadableSettingSetByTheUser()
    {
        QFETCH(int, address);
        QFETCH(QString, action);
        QFETCH(int, written);
        Rig r(3);
        r.Unreadable(address);
        frmSettingTX *w = r.open();
        const SettingsControls c(w);
        if (action == "channel B") {
            Access::MouseMove(w, 1800, 1200);
            Access::DblClick(w);
        } else if (action == "time list") {
            c.cmbTempo->setCurrentIndex(2);
        } else if (action == "time picture") {
            QTest::mouseDClick(c.pctTime, Qt::LeftButton);
        } else if (action == "buzzer picture") {
            QTest::mouseClick(c.pctBuzzer, Qt::LeftButton);
        } else if (action == "orange") {
            QTest::mouseClick(c.LedOrange, Qt::LeftButton);
        } else {
            QTest::mouseClick(c.LedBlu, Qt::LeftButton);
            QTest::mouseClick(c.LedBlu, Qt::LeftButton);
        }
        QTest::mouseClick(c.cmdOK, Qt::LeftButton);
        // Everything else as read: modes "Normal", "3 sec.", buzzer on, orange lit, blue unlit.
        QList<QByteArray> expected;
        // Modes go out first, then time, buzzer, orange and blue. Note that AC is written before
        // AD, the reverse of the reads.
        for (auto [addr, value] : {std::pair{0xA8, 1}, {0xA9, 1}, {0xAA, 1}, {0xAF, 46}, {0xAE, 1}, {0xAC, 1}, {0xAD, 2}})
            expected << Write(addr, addr == address ? written : value);
        expected << kOff;
        QCOMPARE(r.writesAfterLoad(), expected);
    }

    void hotSpots_data()
    {
        // Points are in the window's own units, 15 per pixel, as
        // doubleClickOnThePictureCyclesTheMode shows.
        QTest::addColumn<int>("numCH");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("channel");
        QTest::newRow("4: A") << 4 << 700 << 1000 << 1;
        QTest::newRow("4: B below A") << 4 << 700 << 2500 << 2;
        // With four channels, x 1200 lies between the two columns and hits no channel, though with
        // three it falls on the wide button C.
        QTest::newRow("4: between the columns") << 4 << 1200 << 1000 << 0;
        QTest::newRow("4: C") << 4 << 1500 << 930 << 3;
        QTest::newRow("4: D corner") << 4 << 2055 << 2800 << 4;
        QTest::newRow("4: wide button's place") << 4 << 1200 << 2300 << 0;
        QTest::newRow("3: wide button C") << 3 << 1200 << 2300 << 3;
        QTest::newRow("3: B") << 3 << 1800 << 1200 << 2;
        QTest::newRow("3: below C") << 3 << 1200 << 2626 << 0;
        QTest::newRow("2: B") << 2 << 2000 << 1680 << 2;
        QTest::newRow("2: left of A") << 2 << 434 << 1000 << 0;
        QTest::newRow("1: wide A") << 1 << 1200 << 1300 << 1;
        QTest::newRow("1: where two-channel A ends") << 1 << 450 << 1000 << 0;
    }
    void hotSpots()
    {
        QFETCH(int, numCH);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, channel);
        // The static mapping is checked first, then the same point in a live window.
        QCOMPARE(frmSettingTX::HotSpotChannel(numCH, x, y), channel);

        // The same point double-clicked in the window advances that channel only.
        Rig r(numCH);
        frmSettingTX *w = r.open();
        Access::MouseMove(w, float(x), float(y));
        Access::DblClick(w);
        for (int k = 1; k <= numCH; ++k)
            QCOMPARE(r.modeIndex(k), k == channel ? 1 : 0);
    }

    void hotSpotsIgnoreOtherCounts()
    {
        // Counts outside 1..4 hit no channel at any point.
        QCOMPARE(frmSettingTX::HotSpotChannel(0, 700, 1000), 0);
        QCOMPARE(frmSettingTX::HotSpotChannel(-1, 700, 1000), 0);
        QCOMPARE(frmSettingTX::HotSpotChannel(5, 700, 1000), 0);
    }

    // Real pointer events: a move over the picture, then a double-click.
    void doubleClickOnThePictureCyclesTheMode()
    {
        Rig r(4);
        frmSettingTX *w = r.open();
        const SettingsControls c(w);
        // Integer division gives pixel (46, 66), which is 690, 990 in window units, inside channel
        // A for four channels.
        const QPoint a(700 / 15, 1000 / 15);
        QTest::mouseMove(w, a);
        QCOMPARE(Access::MouseX(w), int16_t(a.x() * 15));
        QCOMPARE(Access::MouseY(w), int16_t(a.y() * 15));
        QCOMPARE(c.Text1->text(), QString::number(a.x() * 15));
        QStringList seen;
        // Three double-clicks cycle "Normal", "3 sec.", "OFF" and back to "Normal".
        for (int i = 0; i < 3; ++i) {
            QTest::mouseDClick(w, Qt::LeftButton, {}, a);
            seen << c.cmbA[0]->currentText();
        }
        QCOMPARE(seen, (QStringList{"3 sec.", "OFF", "Normal"}));
        QCOMPARE(r.modeIndex(2), 0);

        // A list without selection counts as before "Normal", like the unreadable case.
        c.cmbA[1]->setCurrentIndex(-1); // no selection goes to "Normal"
        Access::MouseMove(w, 700, 2500);
        Access::DblClick(w);
        QCOMPARE(c.cmbA[1]->currentText(), QString("Normal"));
    }

    void pointerFarOutsideDoesNotDisturb()
    {
        Rig r(4);
        frmSettingTX *w = r.open();
        Access::MouseMove(w, 700, 1000);
        // Out-of-range coordinates are clamped to the int16 range: 1e6 gives 32767 and -1e6 gives
        // -32768. Neither hits a channel.
        Access::MouseMove(w, 1e6f, -1e6f);
        QCOMPARE(Access::MouseX(w), int16_t(32767));
        QCOMPARE(Access::MouseY(w), int16_t(-32768));
        Access::DblClick(w);
        // A NaN or far coordinate does not hit a channel either, so every mode stays at 0.
        Access::MouseMove(w, std::numeric_limits<float>::quiet_NaN(), 40000.5f);
        Access::DblClick(w);
        for (int k = 1; k <= 4; ++k)
            QCOMPARE(r.modeIndex(k), 0);
        // Rounding is half to even: 700.5 gives 700 and 1001.5 gives 1002.
        Access::MouseMove(w, 700.5f, 1001.5f); // halves to even
        QCOMPARE(Access::MouseX(w), int16_t(700));
        QCOMPARE(Access::MouseY(w), int16_t(1002));
    }

    void timeCycle_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("none -> 1 sec.") << -1 << 0;
        QTest::newRow("1 -> 3 sec.") << 0 << 1;
        QTest::newRow("3 -> 8 sec.") << 1 << 2;
        QTest::newRow("8 -> 1 sec.") << 2 << 0;
        // Index 3 ("15 sec.") wraps to 0 like index 2, and no selection goes to 0.
        QTest::newRow("15 -> 1 sec.") << 3 << 0;
    }
    void timeCycle()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        Rig r(1);
        frmSettingTX *w = r.open();
        const SettingsControls c(w);
        c.cmbTempo->setCurrentIndex(from);
        QTest::mouseDClick(c.pctTime, Qt::LeftButton);
        QCOMPARE(c.cmbTempo->currentIndex(), to);
    }

    void buzzerToggle_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("none -> ON") << -1 << 0;
        QTest::newRow("ON -> OFF") << 0 << 1;
        // The picture toggles between ON (0) and OFF (1), and no selection becomes ON.
        QTest::newRow("OFF -> ON") << 1 << 0;
    }
    void buzzerToggle()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        Rig r(1);
        frmSettingTX *w = r.open();
        const SettingsControls c(w);
        c.cmbBuzzer->setCurrentIndex(from);
        QTest::mouseClick(c.pctBuzzer, Qt::LeftButton);
        QCOMPARE(c.cmbBuzzer->currentIndex(), to);
    }

    void ledClicks()
    {
        Rig r(1);
        // Both LEDs are read as lit (1). Blue shows 4 when lit and 1 after a click, and the lit
        // orange becomes 1.
        r.key.SetSetting(0xAD, 1);
        r.key.SetSetting(0xAC, 1);
        frmSettingTX *w = r.open();
        const SettingsControls c(w);
        QCOMPARE(c.LedBlu->colore(), 4);
        QTest::mouseClick(c.LedBlu, Qt::LeftButton);
        QCOMPARE(c.LedBlu->colore(), 1);
        QTest::mouseClick(c.LedBlu, Qt::LeftButton);
        QCOMPARE(c.LedBlu->colore(), 4);
        QTest::mouseClick(c.LedOrange, Qt::LeftButton);
        QCOMPARE(c.LedOrange->colore(), 1);
        QTest::mouseClick(c.cmdOK, Qt::LeftButton);
        const auto out = r.writesAfterLoad();
        QVERIFY(out.contains(Write(0xAD, 1)));
        // After the clicks blue is written lit (1) and orange unlit (2).
        QVERIFY(out.contains(Write(0xAC, 2)));
    }

    void okWritesEverythingInOrder()
    {
        Rig r(2);
        frmSettingTX *w = r.open();
        const SettingsControls c(w);
        c.cmbA[0]->setCurrentIndex(2);
        c.cmbA[1]->setCurrentIndex(1);
        c.cmbTempo->setCurrentIndex(3);
        c.cmbBuzzer->setCurrentIndex(1);
        c.LedOrange->setColore(5);
        c.LedBlu->setColore(1);
        QTest::mouseClick(c.cmdOK, Qt::LeftButton);
        // Index + 1 for the modes (2 gives 3, 1 gives 2). Tempo index 3 goes out as 0xE4 and
        // buzzer index 1 as 2. Orange colour 5 goes out as lit (1) and blue colour 1 as unlit (2).
        QCOMPARE(r.writesAfterLoad(), (QList<QByteArray>{Write(0xA8, 3), Write(0xA9, 2), Write(0xAF, 0xE4),
                                                          Write(0xAE, 2), Write(0xAC, 1), Write(0xAD, 2), kOff}));
        QVERIFY(r.boxes.shown.isEmpty());
        QCOMPARE(r.chiudi, 1);
        // After OK the window hides, closes the port, emits Chiudi once and deletes itself later.
        // The key holds the new value.
        QVERIFY(!w->isVisible());
        QVERIFY(!r.serial.PortOpen());
        ProcessDeletes();
        QVERIFY(r.win.isNull()); // the window deleted itself
        QCOMPARE(r.key.Setting(0xA8), uint8_t(3));
    }

    void thirdChannelWriteFails()
    {
        Rig r(4);
        // Silences writes to 0xAA, so channel C's write fails with four channels.
        r.Unwritable(0xAA);
        frmSettingTX *w = r.open();
        const SettingsControls c(w);
        int chiudiAtMessage = -1;
        QList<QByteArray> writesAtMessage;
        r.boxes.onShow = [&](const ScriptedMessageBoxes::Shown &) {
            chiudiAtMessage = r.chiudi;
            writesAtMessage = r.writesAfterLoad();
        };
        const double before = r.clock.Elapsed();
        QTest::mouseClick(c.cmdOK, Qt::LeftButton);
        // Three tries of about 1.5 s each, 4.5 s in all, before the message.
        QVERIFY(r.clock.Elapsed() - before > 4.4); // three silent tries
        QCOMPARE(r.writesAfterLoad(), (QList<QByteArray>{Write(0xA8, 1), Write(0xA9, 1), Write(0xAA, 1), Write(0xAA, 1),
                                                          Write(0xAA, 1), kOff}));
        QCOMPARE(r.boxes.texts(), QStringList{"Problem with saving settings"});
        QCOMPARE(r.boxes.shown[0].icon, MsgIcon::Critical);
        QCOMPARE(r.boxes.shown[0].buttons, MsgButtons::OK);
        QCOMPARE(r.boxes.shown[0].title, AppTitle());
        // The message comes before Chiudi and before kOff is written.
        QCOMPARE(chiudiAtMessage, 0);
        QVERIFY(!writesAtMessage.contains(kOff));
        QCOMPARE(r.chiudi, 1);
    }

    void waysOutWithoutWriting_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("CANCEL") << "click";
        QTest::newRow("close box") << "close box";
        QTest::newRow("Enter on the focused CANCEL") << "enter";
    }
    void waysOutWithoutWriting()
    {
        QFETCH(QString, way);
        Rig r(2);
        frmSettingTX *w = r.open();
        const SettingsControls c(w);
        // No way out writes settings; each ends with kOff and one Chiudi.
        if (way == "close box") {
            QVERIFY(w->close());
        } else if (way == "click") {
            QTest::mouseClick(c.cmdCancel, Qt::LeftButton);
        } else {
            // The window must be active for the Return key to reach the focused button.
            w->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w));
            c.cmdCancel->setFocus();
            QVERIFY(c.cmdCancel->hasFocus());
            QTest::keyClick(c.cmdCancel, Qt::Key_Return);
        }
        QCOMPARE(r.writesAfterLoad(), QList<QByteArray>{kOff});
        QCOMPARE(r.chiudi, 1);
        ProcessDeletes();
        QVERIFY(r.win.isNull());
        // The count is checked again after deletion, so the destructor adds no second Chiudi.
        QCOMPARE(r.chiudi, 1); // once only, also when the window is destroyed
    }

    void noTransmitter()
    {
        Rig r(0);
        int chiudiAtMessage = -1;
        r.boxes.onShow = [&](const ScriptedMessageBoxes::Shown &) { chiudiAtMessage = r.chiudi; };
        r.open(false);
        const double before = r.clock.Elapsed();
        Access::RunLoad(r.win);
        const double took = r.clock.Elapsed() - before;
        // Two pauses of 0.1 s and three tries of 1.5 s, one right after the other.
        QVERIFY2(took > 4.7 && took < 4.8, qPrintable(QString::number(took)));
        // With no transmitter, kS is tried three times, then the session is closed.
        QCOMPARE(r.serial.writes, (QList<QByteArray>{kOn, kP, kS, kS, kS, kOff}));
        QCOMPARE(r.boxes.texts(), QStringList{"No TX connect"});
        QCOMPARE(r.boxes.shown[0].icon, MsgIcon::Information);
        QCOMPARE(r.boxes.shown[0].buttons, MsgButtons::OK);
        QCOMPARE(r.boxes.shown[0].title, AppTitle());
        QCOMPARE(chiudiAtMessage, 0);
        QCOMPARE(r.chiudi, 1);
        QVERIFY(!r.win->isVisible());
        ProcessDeletes();
        QVERIFY(r.win.isNull());
    }

    void portCannotBeOpened()
    {
        Rig r(2);
        // Only COM1 exists, so COM3 fails to open and nothing is ever written.
        r.serial.SetExistingPorts({1});
        r.open();
        QVERIFY(r.serial.writes.isEmpty());
        QCOMPARE(r.boxes.shown.size(), 1);
        QVERIFY(r.boxes.shown[0].text.startsWith("No key connect"));
        QVERIFY(r.boxes.shown[0].text.contains("COM3"));
        QCOMPARE(r.boxes.shown[0].icon, MsgIcon::Exclamation);
        QCOMPARE(r.chiudi, 1);
        QVERIFY(!r.win->isVisible());
    }

    void portVanishesDuringTheLoad()
    {
        Rig r(2);
        // The responder answers nothing and makes the port vanish once kS has been written.
        r.serial.SetResponder([&](const QByteArray &w) {
            if (w == kS)
                r.serial.VanishOnNextInput();
            return QList<ScriptedSerial::Chunk>{};
        });
        r.open();
        QCOMPARE(r.boxes.shown.size(), 1);
        QVERIFY(r.boxes.shown[0].text.startsWith("No key connect"));
        QCOMPARE(r.chiudi, 1);
        QVERIFY(!r.win->isVisible());
    }

    void missingPicture()
    {
        QTemporaryDir empty;
        Rig r(2);
        // Set after the Rig is built, because its constructor resets PathDati to PROGRAM_DIR.
        PathDati = empty.path();
        r.open();
        QCOMPARE(r.boxes.shown.size(), 1);
        QVERIFY(r.boxes.shown[0].text.contains("Tunor2chrome.gif"));
        QCOMPARE(r.boxes.shown[0].icon, MsgIcon::Exclamation);
        // The picture is looked for after kS and before any setting is read.
        QCOMPARE(r.serial.writes, (QList<QByteArray>{kOn, kP, kS, kOff}));
        QCOMPARE(r.chiudi, 1);
        QVERIFY(!r.win->isVisible());
        // Put back so later tests find the pictures again.
        PathDati = PROGRAM_DIR;
    }

    // Closed before its load sequence ran: the port was never opened, nothing is sent, and the
    // load sequence does not run afterwards.
    void closedBeforeTheLoad()
    {
        Rig r(2);
        QPointer<QTimer> timer;
        r.open(false);
        // Taken before the click, so the timer's state can be checked after the window reacts.
        timer = Control<QTimer>(r.win, "tmrLoad");
        QTest::mouseClick(Control<QPushButton>(r.win, "cmdCancel"), Qt::LeftButton);
        QCOMPARE(r.chiudi, 1);
        QVERIFY(!timer->isActive());
        QVERIFY(r.serial.writes.isEmpty());
    }
};

// Creates the application the widgets need and runs every slot above.
QTEST_MAIN(TestFrmSettingTX)
#include "test_frmsettingtx.moc"
