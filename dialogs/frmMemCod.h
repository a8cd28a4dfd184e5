#pragma once

// The memorise-code dialog: stores one transmitter code, with its channels, at one empty
// location of table Codici (the location that the user clicked in the code grid).

#include "dialogs/DialogFrame.h"

#include <array>

class QCheckBox;

class frmMemCod : public DialogFrame {
    Q_OBJECT
public:
    explicit frmMemCod(QWidget *parent = nullptr);

    // Write-only properties, set before the placement; the owner sets TipoMem, LocMem, FileName.
    void LocMem(int16_t v) { LocMem_ = v; }
    void TipoMem(int16_t v) { TipoMem_ = v; }

protected:
    void ApplicaLingua() override;
    void CaricaDialogo() override;

private:
    // Controls (named after themselves; ckCh by index, ckCh0 to ckCh3).
    QLabel *lblCodPart = nullptr;
    QLineEdit *txtCodPart = nullptr;
    std::array<QCheckBox *, 4> ckCh{};

    // Handlers, connected by the dialog itself.
    void txtCodPart_Change();
    void ckCh_Click(int Index);
    void cmdOK_Click();

    void AzioneOK();

    int16_t LocMem_ = 0;
    int16_t TipoMem_ = 0;
};
