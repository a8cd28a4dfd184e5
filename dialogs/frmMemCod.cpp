#include "dialogs/frmMemCod.h"

#include "controls/MessageBoxes.h"
#include "controls/Twips.h"
#include "modules/BasLingua.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// The largest code that can be typed.
constexpr double kCodiceMassimo = 149999999;
}

frmMemCod::frmMemCod(QWidget *parent)
    : DialogFrame(parent, true)
{
    setFixedSize(TwipsToPx(7140), TwipsToPx(1920));
    setWindowTitle(QStringLiteral("Memorizzazione codice"));

    lblCodPart = new QLabel(QStringLiteral("Codice:"), this);
    lblCodPart->setObjectName(QStringLiteral("lblCodPart"));
    txtCodPart = new QLineEdit(this);
    txtCodPart->setObjectName(QStringLiteral("txtCodPart"));
    PlaceTwips(lblCodPart, 240, 195, 1095, 375);
    lblCodPart->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PlaceTwips(txtCodPart, 1440, 150, 1935, 300);
    const double left[4] = {360, 2160, 3960, 5760};
    for (int i = 0; i < 4; ++i) {
        ckCh[size_t(i)] = new QCheckBox(QStringLiteral("Canale %1").arg(QChar('A' + i)), this);
        ckCh[size_t(i)]->setObjectName(QStringLiteral("ckCh%1").arg(i));
        PlaceTwips(ckCh[size_t(i)], left[i], 720, 1095, 375);
        connect(ckCh[size_t(i)], &QCheckBox::toggled, this, [this, i] { ckCh_Click(i); });
    }
    PlaceTwips(cmdOK, 120, 1320, 1215, 495);
    PlaceTwips(cmdAnnulla, 1440, 1320, 1215, 495);
    PlaceTwips(lblMessage, 2880, 1320, 3975, 495);

    setTabOrder(txtCodPart, ckCh[0]);
    for (int i = 0; i < 3; ++i)
        setTabOrder(ckCh[size_t(i)], ckCh[size_t(i) + 1]);
    setTabOrder(ckCh[3], cmdOK);
    setTabOrder(cmdOK, cmdAnnulla);

    connect(txtCodPart, &QLineEdit::textChanged, this, [this] { txtCodPart_Change(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
}

void frmMemCod::ApplicaLingua()
{
    setWindowTitle(MsgLingua[261]);
    lblCodPart->setText(MsgLingua[262] + QLatin1String(":"));
    for (int i = 0; i < 4; ++i)
        ckCh[size_t(i)]->setText(MsgLingua[98 + i]);
    cmdOK->setText(MsgLingua[71]);
    cmdAnnulla->setText(MsgLingua[51]);
    // A channel box may grow up to the next one (1800 twips apart) or the dialog's edge.
    for (int i = 0; i < 4; ++i)
        Allarga(ckCh[size_t(i)], i < 3 ? 1800 : 7140 - 5760);
}

void frmMemCod::CaricaDialogo()
{
    txtCodPart->setMaxLength(9);
    txtCodPart->setFocus();
}

void frmMemCod::txtCodPart_Change()
{
    FiltroCifre(txtCodPart);
    if (ValDigitato(txtCodPart->text()) > kCodiceMassimo) {
        TogliUltimo(txtCodPart);
        lblMessage->setText(MsgLingua[106] + QStringLiteral("149999999") + QStringLiteral("!"));
    }
}

void frmMemCod::ckCh_Click(int Index)
{
    if (m_TipoMem != 1)
        return;
    // One location per transmitter and channel: at most one channel at a time.
    if (ckCh[size_t(Index)]->isChecked()) {
        for (int i = 0; i < 4; ++i) {
            if (i != Index)
                ckCh[size_t(i)]->setEnabled(false);
        }
    } else {
        for (QCheckBox *c : ckCh)
            c->setEnabled(true);
    }
}

void frmMemCod::cmdOK_Click()
{
    RunOrCancel([this] { AzioneOK(); });
}

void frmMemCod::AzioneOK()
{
    if (ValDigitato(txtCodPart->text()) < 1) {
        RifiutaInput(txtCodPart, MsgLingua[103]);
        return;
    }
    QString Ch[4];
    for (int i = 0; i < 4; ++i)
        Ch[i] = ckCh[size_t(i)]->isChecked() ? QStringLiteral("X") : QStringLiteral(" ");

    if (rsCod->RecordCount() >= 1) {
        // One location per channel needs a channel: without one there is nothing to look up,
        // and the code would be reported as stored when it is not.
        if (m_TipoMem == 1 && Ch[0] != QLatin1String("X") && Ch[1] != QLatin1String("X")
            && Ch[2] != QLatin1String("X") && Ch[3] != QLatin1String("X")) {
            MsgBox(MsgLingua[295], MsgButtons::OK, MsgIcon::Exclamation, QString(), this);
            return;
        }
        // The code is looked up and stored exactly as typed.
        const QString codice = txtCodPart->text();
        if (!CheckPres(codice, Ch[0], Ch[1], Ch[2], Ch[3], m_TipoMem)) {
            MsgBox(MsgLingua[263], MsgButtons::OK, MsgIcon::Exclamation, QString(), this);
            SelezionaTutto(txtCodPart);
            return;
        }
        rsCod->FindFirst(QStringLiteral("LocMem=") + QString::number(m_LocMem));
        if (rsCod->NoMatch()) {
            cmdAnnulla_Click();
            return;
        }
        rsCod->Edit();
        rsCod->Fields("ChA") = Ch[0];
        rsCod->Fields("ChB") = Ch[1];
        rsCod->Fields("ChC") = Ch[2];
        rsCod->Fields("ChD") = Ch[3];
        rsCod->Fields("CodTrasm") = codice;
        rsCod->Fields("DaAggior") = true;
        rsCod->Update();
    }
    FineOK();
}
