#pragma once

// The delete-range dialog: empties the code rows of a range of locations of table Codici
// (blanking, then the empty rows at the end of the table are removed), or removes them and
// renumbers the later rows without a gap (compaction, "Compress"). With memory type 3 (installer
// numbers) its texts are those of installer numbers and it always compacts.

#include "dialogs/DialogFrame.h"

class QCheckBox;
class QProgressBar;

class frmElimCod : public DialogFrame {
    Q_OBJECT
public:
    explicit frmElimCod(QWidget *parent = nullptr);

    // Write-only property, set before the placement: 3 = installer-number mode, any other
    // value = location mode. The owner sets FileName, then MemType.
    void MemType(int16_t v) { MemType_ = v; }

protected:
    void ApplicaLingua() override;
    void CaricaDialogo() override;

private:
    // Controls (named after themselves).
    QLabel *lblLocIn = nullptr;
    QLineEdit *txtLocIn = nullptr;
    QLabel *lblLocFine = nullptr;
    QLineEdit *txtLocFine = nullptr;
    QPushButton *cmdTutte = nullptr;
    QCheckBox *chkCompatta = nullptr;
    QProgressBar *Bar = nullptr;

    // Handlers, connected by the dialog itself.
    void txtLocIn_Change();
    void txtLocFine_Change();
    void cmdTutte_Click();
    void cmdOK_Click();

    void ControllaLocazione(QLineEdit *box);
    void AzioneOK();

    int16_t MemType_ = 0;
    int32_t LocIn = 0;
    int32_t LocFine = 0;
};
