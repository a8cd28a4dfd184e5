/*
 * Builds the memorise-code dialog with one code box and four channel boxes at fixed twip
 * positions, with captions from the message table. Typing keeps the code to digits no higher than
 * 149999999, and in memory type 1 ticking a channel disables the others. OK refuses a code below
 * 1, then hands the code, ticked channels, location and memory type to MemoriseCode and acts on
 * its outcome.
 */
#include "dialogs/frmMemCod.h"

#include "codedb/MemoriseCode.h"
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
    // Channel boxes stand 1800 twips apart, from A on the left to D.
    const double left[4] = {360, 2160, 3960, 5760};
    for (int i = 0; i < 4; ++i) {
        ckCh[size_t(i)] = new QCheckBox(QStringLiteral("Canale %1").arg(QChar('A' + i)), this);
        ckCh[size_t(i)]->setObjectName(QStringLiteral("ckCh%1").arg(i));
        PlaceTwips(ckCh[size_t(i)], left[i], 720, 1095, 375);
        // The index is captured per box, so one handler serves all four.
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
    // Nine characters fit the largest code, 149999999.
    txtCodPart->setMaxLength(9);
    txtCodPart->setFocus();
}

void frmMemCod::txtCodPart_Change()
{
    FiltroCifre(txtCodPart);
    // Example: typing the ninth digit of 150000000 goes over the limit, so that digit is dropped
    // and the box keeps 15000000.
    if (ValDigitato(txtCodPart->text()) > kCodiceMassimo) {
        TogliUltimo(txtCodPart);
        lblMessage->setText(MsgLingua[106] + QStringLiteral("149999999") + QStringLiteral("!"));
    }
}

void frmMemCod::ckCh_Click(int Index)
{
    // Other memory types let any set of channels be ticked.
    if (TipoMem_ != 1)
        return;
    // One location per transmitter and channel: at most one channel at a time.
    if (ckCh[size_t(Index)]->isChecked()) {
        for (int i = 0; i < 4; ++i) {
            if (i != Index)
                ckCh[size_t(i)]->setEnabled(false);
        }
    } else {
        // Unticking the one ticked box enables all four again.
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
    // ticked[i] follows box i, channel A at index 0 to D at index 3.
    std::array<bool, 4> ticked{};
    for (size_t i = 0; i < 4; ++i)
        ticked[i] = ckCh[i]->isChecked();
    // No channel and a code already stored keep the dialog open with a message, the latter also
    // selecting the code for retyping; a missing location closes it as Cancel does; an empty table
    // and a stored code both end with FineOK.
    switch (MemoriseCode(*rsCod, *rsRic, LocMem_, txtCodPart->text(), FlagsOf(ticked), TipoMem_)) {
    case MemoriseOutcome::NoChannel:
        MsgBox(MsgLingua[295], MsgButtons::OK, MsgIcon::Exclamation, QString(), this);
        return;
    case MemoriseOutcome::AlreadyStored:
        MsgBox(MsgLingua[263], MsgButtons::OK, MsgIcon::Exclamation, QString(), this);
        SelezionaTutto(txtCodPart);
        return;
    case MemoriseOutcome::NoSuchLocation:
        cmdAnnulla_Click();
        return;
    case MemoriseOutcome::TableEmpty:
    case MemoriseOutcome::Stored:
        break;
    }
    FineOK();
}
