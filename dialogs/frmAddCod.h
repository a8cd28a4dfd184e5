#pragma once

// The add-codes dialog: adds a number of transmitters with consecutive codes from a starting
// code, all with the same channels, and, in the virtual-code mode, codes taken from the pool of
// the virtual-code key file. The codes go first into the empty locations of table Codici, lowest
// location first, then into new rows after the last location, up to the capacity MaxCod; codes
// already stored are skipped.

#include "dialogs/DialogFrame.h"

#include <array>
#include <vector>

class QCheckBox;
class QGroupBox;
class QProgressBar;

class frmAddCod : public DialogFrame {
    Q_OBJECT
public:
    explicit frmAddCod(QWidget *parent = nullptr);

    // Write-only properties, set before the placement in this order.
    void MaxCod(int16_t v) { m_MaxCod = v; }
    void TipoMem(int16_t v) { m_TipoMem = v; }
    // FileName: DialogFrame.
    void IdKey(int32_t v) { m_IdKey = v; }
    void Etichetta(const QString &v) { m_Etichetta = v; }
    void CodVirtDa(int32_t v) { m_CodVirtDa = v; }
    void CodVirtA(int32_t v) { m_CodVirtA = v; }

protected:
    void ApplicaLingua() override;
    void CaricaDialogo() override;
    void ChiudiAltro() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct DialogTestAccess; // the tests' way in (tests/support/TestAccess.h)

    // Counted at load.
    int32_t ProxLoc = 1;      // LocMem of the first row that OK appends
    int32_t NumCodMem = 0;    // rows whose CodTrasm is not "---------"
    int32_t NumVirtDisp = 0;  // virtual codes available in the key file

    // An entry to add.
    struct CodNuovo {
        int32_t Cod = 0;
        QString ChA, ChB, ChC, ChD;
        QString CodVirt;
    };
    // Entries 1 to NumCodNuovi of the list, built by the OK action (element 0 not used).
    static constexpr int kCapacitaLista = 1000;
    std::vector<CodNuovo> CodNuovi;
    int16_t NumCodNuovi = 0;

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
    void CostruisciLista(int16_t NumTrasm, int32_t CodPart, int16_t NumCodVirt);
    void Scrivi();
    CodNuovo &Voce(int k);
    void AvanzaBarra();
    static void Blocca(QLineEdit *box);

    int16_t m_MaxCod = 0;
    int16_t m_TipoMem = 0;
    int32_t m_IdKey = 0;
    QString m_Etichetta;
    int32_t m_CodVirtDa = 0;
    int32_t m_CodVirtA = 0;

    bool m_listaTroncata = false;  // the list ended at 300 entries with requested codes left out

    DatabasePtr dbVirt;
    RecordsetPtr rsVirt;
};
