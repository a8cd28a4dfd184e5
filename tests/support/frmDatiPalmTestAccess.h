#pragma once

// The code-memory window's controls and test seam (see WindowAccess.h), with the dialogs it
// opens, which the seam hands out.

#include "codedb/CodeDatabase.h"
#include "codemem/frmDatiPalm.h"
#include "controls/DataGrid.h"
#include "controls/RecordsetModel.h"
#include "dialogs/frmAddCod.h"
#include "dialogs/frmElimCod.h"
#include "dialogs/frmMemCod.h"
#include "support/WindowAccess.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>

#include <cstdint>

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
