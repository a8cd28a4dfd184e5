// The real program under Xvfb: the key button checks the key at 19200 baud and opens the
// transmitter-settings window, whose load sequence runs on the simulated key; CANCEL switches
// the key off and gives the main window back.
#include "support/ProgramRunner.h"
#include "support/sim/KeySimulator.h"

#include <QtTest>

namespace {
const QString kMain = "VIDIVAZUVA V0.30";
const QString kSettings = "Setting TX";
QByteArray F(uint8_t a, uint8_t b, uint8_t c) { return sim::KeySimulator::Frame(a, b, c); }
} // namespace

class TestE2ESettings : public QObject {
    Q_OBJECT
private slots:
    void keyButtonOpensTheSettingsWindow()
    {
        XvfbDisplay display;
        QVERIFY(display.Start());
        sim::KeySimulator key;
        sim::Transmitter tx = key.GetTransmitter();
        tx.channels = 4;
        key.SetTransmitter(tx);
        ProgramRunner run;
        QVERIFY(run.Prepare());
        QVERIFY(run.LinkPort(4, key.SlavePath()));
        QVERIFY(run.Start(display));
        QVERIFY(run.WaitForWindow(kMain, 15000) >= 0);
        QVERIFY(key.WaitForCommands(2));
        key.ClearLog();

        // The centre of the key button: left 120, top 120, 1575 x 1815 twips.
        QVERIFY(run.Click(kMain, (120 + 1575 / 2) / 15, (120 + 1815 / 2) / 15));
        QVERIFY2(run.WaitForWindow(kSettings, 10000) >= 0, "the settings window did not open");
        // Key check, then the load sequence: key on, 'P', count, 4 modes, time, buzzer, LEDs.
        const QList<QByteArray> expected{"&IC", "&ON", F(0x50, 0, 0), F(0x53, 0, 0),
                                         F(0x20, 0xA8, 0), F(0x20, 0xA9, 0), F(0x20, 0xAA, 0), F(0x20, 0xAB, 0),
                                         F(0x20, 0xAF, 0), F(0x20, 0xAE, 0), F(0x20, 0xAD, 0), F(0x20, 0xAC, 0)};
        QVERIFY(key.WaitFor([&] { return sim::WithoutRetries(key.CommandBytes()).size() >= expected.size(); }, 10000));
        QCOMPARE(sim::WithoutRetries(key.CommandBytes()), expected);
        for (const auto &c : key.Commands())
            QCOMPARE(c.baud, 19200);

        // CANCEL (left 4920, top 5400, 1335 x 375 twips) writes nothing and switches the key off.
        QTest::qWait(300);
        QVERIFY(run.Click(kSettings, (4920 + 1335 / 2) / 15, (5400 + 375 / 2) / 15));
        QVERIFY(key.WaitFor([&] { return key.CommandBytes().last() == "&OF"; }, 5000));
        QTRY_VERIFY_WITH_TIMEOUT(!run.WindowShown(kSettings), 5000);
        QVERIFY(run.WindowShown(kMain));
    }
};

QTEST_GUILESS_MAIN(TestE2ESettings)
#include "test_e2e_settings.moc"
