#pragma once

// How the tests reach a window's inside.
//
// A control is reached by its name (each window names its controls after themselves), through
// Control<T>. What no control shows, and what a test must run at a moment of its own choosing,
// goes through the window's one test seam below, a friend of the window; every seam is kept to
// what the tests really need, and says why each entry is there.

#include "codemem/frmDatiPalm.h"
#include "platform/DeviceWait.h"
#include "platform/LedControl.h"
#include "platform/PictureBox.h"
#include "shell/frmPrinc.h"
#include "txsettings/frmSettingTX.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPixmap>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QtGlobal>

#include <array>

// The control `name` of `window`; a control missing (renamed, or of another type) ends the test
// program with its name, as no test can go on without it.
template <class T>
T *Control(const QObject *window, const QString &name)
{
    T *c = window->findChild<T *>(name);
    if (!c)
        qFatal("no control %s", qPrintable(name));
    return c;
}

// The main window.
struct frmPrincTestAccess {
    // The list of ports that the last detection saw.
    static QString ListaPorte(const frmPrinc &w) { return w.ListaPorte; }
    // The line of the main window's serial control, as the probes and the key check use it.
    static DeviceLink &KeyLink(frmPrinc &w) { return *w.KeyLink; }
    // The work windows last opened (null before the first opening and once they have gone).
    static frmSettingTX *SettingsWindow(const frmPrinc &w) { return w.objSettingTX; }
    static frmDatiPalm *CodeMemWindow(const frmPrinc &w) { return w.objDatiPalm; }
    // One tick of the detection timer, now: the tests run the detection on a fake clock and do
    // not wait for the timer's second.
    static void Tick(frmPrinc &w) { w.tmrConn_Timer(); }
};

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
