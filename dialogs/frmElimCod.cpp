/*
 * Builds the delete-range dialog at fixed twip positions and sets its captions from the message
 * table by memory type. While typing, it keeps both location boxes to digits no higher than 1000.
 * All fills the range from 1 to the last location. OK checks the range step by step, asks for
 * confirmation when virtual codes lie inside, and only then deletes through DeleteRange, driving
 * the progress bar through its callbacks before FineOK.
 */
#include "dialogs/frmElimCod.h"

#include "codedb/CodeRows.h"
#include "codedb/DeleteRange.h"
#include "controls/ErrorText.h"
#include "controls/MessageBoxes.h"
#include "controls/Twips.h"
#include "modules/BasLingua.h"
#include "numeric/NumericText.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {
// The highest location that a box accepts.
constexpr double kLocMassima = 1000;
} // namespace

frmElimCod::frmElimCod(QWidget *parent)
    : DialogFrame(parent, true)
{
    // The fixed size, like every position below, is given in twips and converted to pixels.
    setFixedSize(TwipsToPx(8160), TwipsToPx(1860));
    setWindowTitle(QStringLiteral("Cancellazione codici"));

    lblLocIn = new QLabel(QStringLiteral("Locazione di memoria da:"), this);
    lblLocIn->setObjectName(QStringLiteral("lblLocIn"));
    txtLocIn = new QLineEdit(this);
    txtLocIn->setObjectName(QStringLiteral("txtLocIn"));
    lblLocFine = new QLabel(QStringLiteral("a:"), this);
    lblLocFine->setObjectName(QStringLiteral("lblLocFine"));
    txtLocFine = new QLineEdit(this);
    txtLocFine->setObjectName(QStringLiteral("txtLocFine"));
    cmdTutte = new QPushButton(QStringLiteral("&Tutte le locazioni"), this);
    cmdTutte->setObjectName(QStringLiteral("cmdTutte"));
    chkCompatta = new QCheckBox(QStringLiteral("Compatta"), this);
    chkCompatta->setObjectName(QStringLiteral("chkCompatta"));
    Bar = new QProgressBar(this);
    Bar->setObjectName(QStringLiteral("Bar"));
    // The bar shows no percentage text; AzioneOK sets its range anew for each phase that
    // DeleteRange reports.
    Bar->setTextVisible(false);
    Bar->setMinimum(0);
    Bar->setMaximum(100);
    Bar->reset();

    // Top row: the two labelled boxes, All and Compress; the bar; OK, Cancel and the message.
    PlaceTwips(lblLocIn, 120, 195, 2055, 255);
    PlaceTwips(txtLocIn, 2220, 150, 735, 300);
    PlaceTwips(lblLocFine, 3060, 195, 375, 255);
    PlaceTwips(txtLocFine, 3480, 150, 855, 300);
    PlaceTwips(cmdTutte, 4440, 120, 1935, 375);
    PlaceTwips(chkCompatta, 6480, 150, 1560, 300);
    PlaceTwips(Bar, 120, 660, 7920, 375);
    PlaceTwips(cmdOK, 120, 1200, 1215, 495);
    PlaceTwips(cmdAnnulla, 1440, 1200, 1215, 495);
    PlaceTwips(lblMessage, 2760, 1200, 5280, 495);
    lblLocIn->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblLocFine->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Tab goes through the two boxes, then OK and Cancel, and only then All and Compress.
    setTabOrder(txtLocIn, txtLocFine);
    setTabOrder(txtLocFine, cmdOK);
    setTabOrder(cmdOK, cmdAnnulla);
    setTabOrder(cmdAnnulla, cmdTutte);
    setTabOrder(cmdTutte, chkCompatta);

    // textChanged fires for typed text and for setText alike, so the boxes that cmdTutte_Click
    // fills pass the same check.
    connect(txtLocIn, &QLineEdit::textChanged, this, [this] { txtLocIn_Change(); });
    connect(txtLocFine, &QLineEdit::textChanged, this, [this] { txtLocFine_Change(); });
    connect(cmdTutte, &QPushButton::clicked, this, [this] { cmdTutte_Click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
}

void frmElimCod::ApplicaLingua()
{
    // In installer mode the Compress box is hidden, so the user cannot choose; the delete way
    // still comes from WayOfDeleting with the memory type.
    if (MemType_ == 3) {
        setWindowTitle(MsgLingua[248]);
        chkCompatta->setVisible(false);
        cmdTutte->setText(MsgLingua[251]);
        lblLocIn->setText(MsgLingua[249]);
        lblLocFine->setText(MsgLingua[250]);
    } else {
        setWindowTitle(MsgLingua[107]);
        cmdTutte->setText(MsgLingua[110]);
        lblLocIn->setText(MsgLingua[108]);
        lblLocFine->setText(MsgLingua[109]);
    }
    cmdOK->setText(MsgLingua[71]);
    cmdAnnulla->setText(MsgLingua[51]);
    chkCompatta->setText(MsgLingua[115]);
}

void frmElimCod::CaricaDialogo()
{
    // Four characters are enough for the highest location, 1000.
    txtLocIn->setMaxLength(4);
    txtLocFine->setMaxLength(9);
    txtLocIn->setFocus();
}

void frmElimCod::txtLocIn_Change()
{
    ControllaLocazione(txtLocIn);
}

void frmElimCod::txtLocFine_Change()
{
    ControllaLocazione(txtLocFine);
}

void frmElimCod::ControllaLocazione(QLineEdit *box)
{
    FiltroCifre(box);
    // Above the highest location the last character goes: 5000 becomes 500, 1001 becomes 100.
    if (ValDigitato(box->text()) > kLocMassima) {
        TogliUltimo(box);
        lblMessage->setText(QStringLiteral("MAX ") + TestoNumero(kLocMassima) + QStringLiteral("!!"));
    }
}

void frmElimCod::cmdTutte_Click()
{
    // An engine failure here changes nothing: it is reported and the dialog stays open.
    try {
        // With no last location the boxes keep what they hold; otherwise the range becomes 1 to
        // the last location, and a last location above 1000 is cut back by ControllaLocazione.
        if (const std::optional<QString> ultima = LastLocation(*rsCod)) {
            txtLocIn->setText(QStringLiteral("1"));
            txtLocFine->setText(*ultima);
        }
    } catch (const DaoError &e) {
        MsgBox(ErrorText(e), MsgButtons::OK, MsgIcon::None, QString(), this);
    }
}

void frmElimCod::cmdOK_Click()
{
    RunOrCancel([this] { AzioneOK(); });
}

void frmElimCod::AzioneOK()
{
    const bool installatori = MemType_ == 3;
    // Each check below refuses on the box it names and returns, so the dialog stays open and
    // nothing is deleted; installer mode takes its own message entries.
    const double in = ValDigitato(txtLocIn->text());
    const double fine = ValDigitato(txtLocFine->text());
    if (in < 1) {
        RifiutaInput(txtLocIn, MsgLingua[installatori ? 252 : 111]);
        return;
    }
    if (fine < 1) {
        RifiutaInput(txtLocFine, MsgLingua[installatori ? 252 : 111]);
        return;
    }
    // Example: from 5 to 3 is refused on the start box; 3 to 3 passes and covers one location.
    if (fine < in) {
        RifiutaInput(txtLocIn, MsgLingua[installatori ? 253 : 112]);
        return;
    }
    LocIn = CLngChecked(in);
    LocFine = CLngChecked(fine);
    // Both locations must exist in the search recordset, the start one first, so a missing
    // location at either end stops the delete.
    if (!FindLocation(*rsRic, LocIn)) {
        RifiutaInput(txtLocIn, MsgLingua[installatori ? 254 : 113]);
        return;
    }
    if (!FindLocation(*rsRic, LocFine)) {
        RifiutaInput(txtLocFine, MsgLingua[installatori ? 255 : 114]);
        return;
    }
    // The question comes only when the range holds virtual codes; answering No leaves every row as
    // it was.
    if (RangeHoldsVirtualCodes(*dbCod, LocIn, LocFine)
        && MsgBox(MsgLingua[297], MsgButtons::YesNo, MsgIcon::Question, QString(), this) == MsgResult::No)
        return;

    RangeProgress progress;
    // Each phase of n steps restarts the bar at 0 of n; each step moves it on by one.
    progress.phase = [this](long n) {
        Bar->setMinimum(0);
        Bar->setMaximum(int(n));
        Bar->setValue(0);
    };
    progress.step = [this] { Bar->setValue(Bar->value() + 1); };
    // The delete way is derived from the memory type and the Compress box together.
    DeleteRange(*rsCod, LocIn, LocFine, WayOfDeleting(MemType_, chkCompatta->isChecked()), progress);
    FineOK();
}
