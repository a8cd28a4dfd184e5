#pragma once

// The add-codes dialog: adds a number of transmitters with consecutive codes from a starting
// code, all with the same channels, and, in the virtual-code mode, codes taken from the pool of
// the virtual-code key file. The codes go first into the empty locations of table Codici, lowest
// location first, then into new rows after the last location, up to the capacity MaxCod; codes
// already stored are skipped.

#include "dialogs/DialogFrame.h"

#include <array>

class QCheckBox;
class QGroupBox;
class QProgressBar;

class frmAddCod : public DialogFrame {
    Q_OBJECT
public:
    explicit frmAddCod(QWidget *parent = nullptr);

    // Write-only properties, set before the placement in this order.
    void MaxCod(int16_t v) { MaxCod_ = v; }
    void TipoMem(int16_t v) { TipoMem_ = v; }
    // FileName: DialogFrame.
    void IdKey(int32_t v) { IdKey_ = v; }
    void Etichetta(const QString &v) { Etichetta_ = v; }
    void CodVirtDa(int32_t v) { CodVirtDa_ = v; }
    void CodVirtA(int32_t v) { CodVirtA_ = v; }

protected:
    void ApplicaLingua() override;
    void CaricaDialogo() override;
    void ChiudiAltro() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct DialogTestAccess; // the tests' way in (tests/support/DialogTestAccess.h)

    // Counted at load.
    int32_t ProxLoc = 1;      // LocMem of the first row that OK appends
    int32_t NumCodMem = 0;    // rows whose CodTrasm is not "---------"
    int32_t NumVirtDisp = 0;  // virtual codes available in the key file

    // Controls (named after themselves; ckCh by index, ckCh0 to ckCh3).
    QLabel *lblNumTrasm = nullptr;
    QLineEdit *txtNumTrasm = nullptr;
    QLabel *lblCodPart = nullptr;
    QLineEdit *txtCodPart = nullptr;
    std::array<QCheckBox *, 4> ckCh{};
    QGroupBox *frmCodVirt = nullptr;
    QLabel *lblEtichetta = nullptr;
    QLineEdit *txtEtichetta = nullptr;
    QLabel *lblIntervallo = nullptr;
    QLineEdit *txtInt = nullptr;
    QLabel *lblNumVirt = nullptr;
    QLineEdit *txtNumCodVirt = nullptr;
    QLabel *lblCodVirtDisp = nullptr;
    QLineEdit *txtCodVirtDisp = nullptr;
    QPushButton *cmdVisCodVirt = nullptr;
    QProgressBar *Bar = nullptr;

    // Handlers, connected by the dialog itself.
    void txtNumTrasm_Change();
    void txtNumCodVirt_Change();
    void txtCodPart_Change();
    void ckCh_Click(int Index);
    void cmdOK_Click();

    int16_t NumCHSel() const;
    bool OltreCapacita() const;
    QString MessaggioCapacita() const;
    void AzioneOK();
    void AvanzaBarra();
    static void Blocca(QLineEdit *box);

    int16_t MaxCod_ = 0;
    int16_t TipoMem_ = 0;
    int32_t IdKey_ = 0;
    QString Etichetta_;
    int32_t CodVirtDa_ = 0;
    int32_t CodVirtA_ = 0;

    DatabasePtr dbVirt;
    RecordsetPtr rsVirt;
};
