#pragma once

// The code-editing dialogs' controls and their test seam (see WindowAccess.h).

#include "dialogs/DialogFrame.h"
#include "dialogs/frmAddCod.h"
#include "dialogs/frmElimCod.h"
#include "dialogs/frmMemCod.h"
#include "support/WindowAccess.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>

#include <array>
#include <cstdint>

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
