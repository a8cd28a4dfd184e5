#pragma once

// The transmitter-settings window's controls and test seam (see WindowAccess.h).

#include "controls/LedControl.h"
#include "controls/PictureBox.h"
#include "support/WindowAccess.h"
#include "txsettings/frmSettingTX.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>

// The transmitter-settings window's controls.
struct SettingsControls {
    explicit SettingsControls(const QObject *w)
        : cmbTempo(Control<QComboBox>(w, "cmbTempo")), cmbBuzzer(Control<QComboBox>(w, "cmbBuzzer")),
          pctTime(Control<PictureBox>(w, "pctTime")), pctBuzzer(Control<PictureBox>(w, "pctBuzzer")),
          LedBlu(Control<LedMedio>(w, "LedBlu")), LedOrange(Control<LedMedio>(w, "LedOrange")),
          Text1(Control<QLineEdit>(w, "Text1")), cmdOK(Control<QPushButton>(w, "cmdOK")),
          cmdCancel(Control<QPushButton>(w, "cmdCancel")), tmrLoad(Control<QTimer>(w, "tmrLoad"))
    {
        for (int i = 0; i < 4; ++i) {
            cmbA[size_t(i)] = Control<QComboBox>(w, QStringLiteral("cmbA%1").arg(i));
            LabelCH[size_t(i)] = Control<QLabel>(w, QStringLiteral("LabelCH%1").arg(i));
        }
    }
    std::array<QComboBox *, 4> cmbA{};
    std::array<QLabel *, 4> LabelCH{};
    QComboBox *cmbTempo;
    QComboBox *cmbBuzzer;
    PictureBox *pctTime;
    PictureBox *pctBuzzer;
    LedMedio *LedBlu;
    LedMedio *LedOrange;
    QLineEdit *Text1;
    QPushButton *cmdOK;
    QPushButton *cmdCancel;
    QTimer *tmrLoad;
};

// The transmitter-settings window.
struct frmSettingTXTestAccess {
    // The port the window was given; it shows it nowhere.
    static int16_t Porta(const frmSettingTX *w) { return w->Porta; }
    // The channel count the load sequence read (0 before it, -1 when none was read).
    static int16_t NumCH(const frmSettingTX *w) { return w->NumCH; }
    // The last pointer position, twips, as the double-click takes it.
    static int16_t MouseX(const frmSettingTX *w) { return w->MouseX; }
    static int16_t MouseY(const frmSettingTX *w) { return w->MouseY; }
    // The background picture, as drawn at the window's top-left corner.
    static const QPixmap &Picture(const frmSettingTX *w) { return w->picture_; }
    // The load sequence, now instead of on the timer's tick 100 ms after the showing: the tests
    // run it on a fake clock and at the moment they choose.
    static void RunLoad(frmSettingTX *w) { w->tmrLoad_Timer(); }
    // A pointer move to (x, y) twips and a double-click there, as the window's handlers get them:
    // for positions that no pixel gives (halves of a twip, far outside the window, not a number).
    static void MouseMove(frmSettingTX *w, float x, float y) { w->Form_MouseMove(x, y); }
    static void DblClick(frmSettingTX *w) { w->Form_DblClick(); }
};
