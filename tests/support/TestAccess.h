#pragma once

// How the tests reach a window's inside.
//
// A control is reached by its name (each window names its controls after themselves), through
// Control<T>. What no control shows, and what a test must run at a moment of its own choosing,
// goes through the window's one test seam below, a friend of the window; every seam is kept to
// what the tests really need, and says why each entry is there.

#include "codemem/frmDatiPalm.h"
#include "controls/DataGrid.h"
#include "controls/LedControl.h"
#include "controls/PictureBox.h"
#include "controls/RecordsetModel.h"
#include "dialogs/frmAddCod.h"
#include "dialogs/frmElimCod.h"
#include "dialogs/frmMemCod.h"
#include "shell/frmPrinc.h"
#include "txsettings/frmSettingTX.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPixmap>
#include <QProgressBar>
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
    // The list of ports that the last detection saw, and the ports where it found the key and
    // the interface (-1: none).
    static QString ListaPorte(const frmPrinc &w) { return w.ListaPorte; }
    static int16_t PortaKey(const frmPrinc &w) { return w.PortaKey; }
    static int16_t PortaMPI(const frmPrinc &w) { return w.PortaMPI; }
    // The detection timer (a member of the window, not one of its child controls).
    static QTimer &tmrConn(frmPrinc &w) { return w.tmrConn; }
    // The line of the main window's serial control, as the probes and the key check use it.
    static DeviceLink &KeyLink(frmPrinc &w) { return *w.KeyLink; }
    // The work windows last opened (null before the first opening and once they have gone).
    static frmSettingTX *SettingsWindow(const frmPrinc &w) { return w.objSettingTX; }
    static frmDatiPalm *CodeMemWindow(const frmPrinc &w) { return w.objDatiPalm; }
    // One tick of the detection timer, now: the tests run the detection on a fake clock and do
    // not wait for the timer's second.
    static void Tick(frmPrinc &w) { w.tmrConn_Timer(); }
    // The key button's handler, run although the button is disabled: with no key found it
    // refuses with "No key connect", which no click can reach.
    static void ClickSettingTX(frmPrinc &w) { w.cmdSettingTX_Click(); }
    // The interface button's handler, run although the button is hidden: the code-memory window
    // is opened from the main window only this way.
    static void ClickMPI(frmPrinc &w) { w.CmdMPI_Click(); }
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

// The controls that the three code-editing dialogs share.
struct DialogControls {
    explicit DialogControls(const QObject *d)
        : cmdOK(Control<QPushButton>(d, "cmdOK")), cmdAnnulla(Control<QPushButton>(d, "cmdAnnulla")),
          lblMessage(Control<QLabel>(d, "lblMessage"))
    {
    }
    QPushButton *cmdOK;
    QPushButton *cmdAnnulla;
    QLabel *lblMessage;
};

// The channel boxes ckCh0 to ckCh3 of the add and the memorise dialog.
inline std::array<QCheckBox *, 4> ChannelBoxes(const QObject *d)
{
    std::array<QCheckBox *, 4> boxes{};
    for (int i = 0; i < 4; ++i)
        boxes[size_t(i)] = Control<QCheckBox>(d, QStringLiteral("ckCh%1").arg(i));
    return boxes;
}

// The add-codes dialog's controls.
struct AddCodControls : DialogControls {
    explicit AddCodControls(const QObject *d)
        : DialogControls(d), lblNumTrasm(Control<QLabel>(d, "lblNumTrasm")),
          txtNumTrasm(Control<QLineEdit>(d, "txtNumTrasm")), lblCodPart(Control<QLabel>(d, "lblCodPart")),
          txtCodPart(Control<QLineEdit>(d, "txtCodPart")), ckCh(ChannelBoxes(d)),
          frmCodVirt(Control<QGroupBox>(d, "frmCodVirt")), lblEtichetta(Control<QLabel>(d, "lblEtichetta")),
          txtEtichetta(Control<QLineEdit>(d, "txtEtichetta")), lblIntervallo(Control<QLabel>(d, "lblIntervallo")),
          txtInt(Control<QLineEdit>(d, "txtInt")), lblNumVirt(Control<QLabel>(d, "lblNumVirt")),
          txtNumCodVirt(Control<QLineEdit>(d, "txtNumCodVirt")), lblCodVirtDisp(Control<QLabel>(d, "lblCodVirtDisp")),
          txtCodVirtDisp(Control<QLineEdit>(d, "txtCodVirtDisp")),
          cmdVisCodVirt(Control<QPushButton>(d, "cmdVisCodVirt")), Bar(Control<QProgressBar>(d, "Bar"))
    {
    }
    QLabel *lblNumTrasm;
    QLineEdit *txtNumTrasm;
    QLabel *lblCodPart;
    QLineEdit *txtCodPart;
    std::array<QCheckBox *, 4> ckCh;
    QGroupBox *frmCodVirt;
    QLabel *lblEtichetta;
    QLineEdit *txtEtichetta;
    QLabel *lblIntervallo;
    QLineEdit *txtInt;
    QLabel *lblNumVirt;
    QLineEdit *txtNumCodVirt;
    QLabel *lblCodVirtDisp;
    QLineEdit *txtCodVirtDisp;
    QPushButton *cmdVisCodVirt;
    QProgressBar *Bar;
};

// The delete-range dialog's controls.
struct ElimCodControls : DialogControls {
    explicit ElimCodControls(const QObject *d)
        : DialogControls(d), lblLocIn(Control<QLabel>(d, "lblLocIn")), txtLocIn(Control<QLineEdit>(d, "txtLocIn")),
          lblLocFine(Control<QLabel>(d, "lblLocFine")), txtLocFine(Control<QLineEdit>(d, "txtLocFine")),
          cmdTutte(Control<QPushButton>(d, "cmdTutte")), chkCompatta(Control<QCheckBox>(d, "chkCompatta")),
          Bar(Control<QProgressBar>(d, "Bar"))
    {
    }
    QLabel *lblLocIn;
    QLineEdit *txtLocIn;
    QLabel *lblLocFine;
    QLineEdit *txtLocFine;
    QPushButton *cmdTutte;
    QCheckBox *chkCompatta;
    QProgressBar *Bar;
};

// The memorise-code dialog's controls.
struct MemCodControls : DialogControls {
    explicit MemCodControls(const QObject *d)
        : DialogControls(d), lblCodPart(Control<QLabel>(d, "lblCodPart")),
          txtCodPart(Control<QLineEdit>(d, "txtCodPart")), ckCh(ChannelBoxes(d))
    {
    }
    QLabel *lblCodPart;
    QLineEdit *txtCodPart;
    std::array<QCheckBox *, 4> ckCh;
};

// The code-editing dialogs (one seam for the frame and the three dialogs).
struct DialogTestAccess {
    // Whether the dialog is loaded (from its load to its unload); the owner never asks, but the
    // tests tell by it whether Chiudi came before the unload.
    static bool IsLoaded(const DialogFrame *d) { return d->IsLoaded(); }
    // The add dialog's counts made at load (only the last is shown, in txtCodVirtDisp).
    static int32_t ProxLoc(const frmAddCod *d) { return d->ProxLoc; }
    static int32_t NumCodMem(const frmAddCod *d) { return d->NumCodMem; }
    static int32_t NumVirtDisp(const frmAddCod *d) { return d->NumVirtDisp; }
};

// The code-memory window's controls.
struct CodeMemControls {
    explicit CodeMemControls(const QObject *w)
        : dbgrdDati(Control<DataGrid>(w, "dbgrdDati")), rsDati(Control<RecordsetModel>(w, "rsDati")),
          prgBarMem(Control<QProgressBar>(w, "prgBarMem")), cmdSalva(Control<QPushButton>(w, "cmdSalva")),
          cmdChiudi(Control<QPushButton>(w, "cmdChiudi")), cmdAddCod(Control<QPushButton>(w, "cmdAddCod")),
          cmdElimCod(Control<QPushButton>(w, "cmdElimCod")), cmdCSV(Control<QPushButton>(w, "cmdCSV")),
          lblMessage(Control<QLabel>(w, "lblMessage"))
    {
    }
    DataGrid *dbgrdDati;
    RecordsetModel *rsDati;  // the grid's data control
    QProgressBar *prgBarMem;
    QPushButton *cmdSalva;
    QPushButton *cmdChiudi;
    QPushButton *cmdAddCod;
    QPushButton *cmdElimCod;
    QPushButton *cmdCSV;
    QLabel *lblMessage;
};

// The code-memory window.
struct frmDatiPalmTestAccess {
    // Whether the read has loaded every location (until the window unloads): the tests wait for
    // it before they act as the user.
    static bool ReadDone(const frmDatiPalm *w) { return w->ReadDone(); }
    // The working copy with its database and recordsets: the tests read the table the window
    // works on, look at its recordsets' current rows, and make things fail under the window (a
    // recordset closed, a trigger that refuses a row, a file name that leads nowhere).
    static CodeDatabase &Dati(frmDatiPalm *w) { return w->Dati; }
    // Window variables that no control shows.
    static bool Modificato(const frmDatiPalm *w) { return w->Modificato; }
    static int16_t ColSel(const frmDatiPalm *w) { return w->ColSel; }
    static bool BufPieno(const frmDatiPalm *w) { return w->BufPieno; }
    static QString BufCol(const frmDatiPalm *w, int index) { return w->BufCol[index]; }
    static int16_t MaxCod(const frmDatiPalm *w) { return w->MaxCod; }
    static int16_t TipoMem(const frmDatiPalm *w) { return w->TipoMem; }
    // The memory type. The read always sets 2 and nothing in the program sets another, yet the
    // grid has rules for type 1 (and none for the others): only this way can a test reach them.
    static void SetTipoMem(frmDatiPalm *w, int16_t tipoMem) { w->TipoMem = tipoMem; }
    // The dialog last opened of each kind (null once it has been released).
    static frmAddCod *AddDialog(const frmDatiPalm *w) { return w->objAddCod; }
    static frmElimCod *DeleteDialog(const frmDatiPalm *w) { return w->objElimCod; }
    static frmMemCod *MemoriseDialog(const frmDatiPalm *w) { return w->objMemCod; }
    // The delete dialog's opening, run although its button is disabled and nothing enables it.
    static void OpenDeleteDialog(frmDatiPalm *w) { w->cmdElimCod_Click(); }
    // The read, run now instead of on the first tick of the load timer: the benchmark times it.
    static void RunRead(frmDatiPalm *w)
    {
        w->tmrLoad.stop();
        w->tmrLoad_Timer();
    }
};
