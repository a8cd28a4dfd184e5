#include "dialogs/frmAddCod.h"

#include "codedb/AddCodes.h"
#include "controls/MessageBoxes.h"
#include "controls/Twips.h"
#include "modules/BasLingua.h"
#include "modules/Module1.h"
#include "numeric/NumericText.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {

// The last code of a run of transmitters stays below this one: the starting code plus the number
// of transmitters may reach it, not pass it.
constexpr double kCodiceMassimo = 149999999;

// Design positions in twips (Left, Top, Width, Height) of the controls that the load moves.
constexpr double kNumTrasmTop = 150, kNumTrasmHeight = 300;
constexpr double kChLeft[4] = {120, 1920, 3720, 5520};
constexpr double kChTop = 2040, kChWidth = 1095, kChHeight = 375;
constexpr double kBarLeft = 120, kBarTop = 2520, kBarWidth = 6615, kBarHeight = 375;
constexpr double kOKTop = 3000, kOKHeight = 495;
// The dialog's size: as wide as its widest row with its margins, as high as its buttons plus
// 400 twips.
constexpr double kLarghezza = 120 + 6615 + 120;

} // namespace

frmAddCod::frmAddCod(QWidget *parent)
    : DialogFrame(parent, false)
{
    setWindowTitle(QStringLiteral("Aggiunta codici"));

    lblNumTrasm = new QLabel(QStringLiteral("Numero Trasmettitori:"), this);
    lblNumTrasm->setObjectName(QStringLiteral("lblNumTrasm"));
    txtNumTrasm = new QLineEdit(this);
    txtNumTrasm->setObjectName(QStringLiteral("txtNumTrasm"));
    lblCodPart = new QLabel(QStringLiteral("Codice di partenza:"), this);
    lblCodPart->setObjectName(QStringLiteral("lblCodPart"));
    txtCodPart = new QLineEdit(this);
    txtCodPart->setObjectName(QStringLiteral("txtCodPart"));
    // The two labels may take two lines beside their boxes.
    PlaceTwips(lblNumTrasm, 120, 90, 1755, 420);
    PlaceTwips(txtNumTrasm, 1920, kNumTrasmTop, 855, kNumTrasmHeight);
    PlaceTwips(lblCodPart, 2880, 90, 1755, 420);
    for (QLabel *l : {lblNumTrasm, lblCodPart}) {
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    PlaceTwips(txtCodPart, 4680, 150, 1935, 300);

    frmCodVirt = new QGroupBox(QStringLiteral("Codici Virtuali"), this);
    frmCodVirt->setObjectName(QStringLiteral("frmCodVirt"));
    PlaceTwips(frmCodVirt, 120, 600, 6615, 1335);
    lblEtichetta = new QLabel(QStringLiteral("Etichetta:"), frmCodVirt);
    lblEtichetta->setObjectName(QStringLiteral("lblEtichetta"));
    txtEtichetta = new QLineEdit(frmCodVirt);
    txtEtichetta->setObjectName(QStringLiteral("txtEtichetta"));
    lblIntervallo = new QLabel(QStringLiteral("Intervallo:"), frmCodVirt);
    lblIntervallo->setObjectName(QStringLiteral("lblIntervallo"));
    txtInt = new QLineEdit(frmCodVirt);
    txtInt->setObjectName(QStringLiteral("txtInt"));
    lblNumVirt = new QLabel(QStringLiteral("Numero codici:"), frmCodVirt);
    lblNumVirt->setObjectName(QStringLiteral("lblNumVirt"));
    txtNumCodVirt = new QLineEdit(frmCodVirt);
    txtNumCodVirt->setObjectName(QStringLiteral("txtNumCodVirt"));
    lblCodVirtDisp = new QLabel(QStringLiteral("Codici disponibili:"), frmCodVirt);
    lblCodVirtDisp->setObjectName(QStringLiteral("lblCodVirtDisp"));
    txtCodVirtDisp = new QLineEdit(frmCodVirt);
    txtCodVirtDisp->setObjectName(QStringLiteral("txtCodVirtDisp"));
    cmdVisCodVirt = new QPushButton(QStringLiteral("&SELEZIONA"), frmCodVirt);
    cmdVisCodVirt->setObjectName(QStringLiteral("cmdVisCodVirt"));
    PlaceTwips(lblEtichetta, 120, 300, 1095, 255);
    PlaceTwips(txtEtichetta, 1260, 240, 2055, 300);
    PlaceTwips(lblIntervallo, 3420, 300, 975, 255);
    PlaceTwips(txtInt, 4440, 240, 2055, 300);
    PlaceTwips(lblNumVirt, 120, 780, 1575, 255);
    PlaceTwips(txtNumCodVirt, 1740, 720, 855, 300);
    PlaceTwips(lblCodVirtDisp, 3420, 780, 1575, 255);
    PlaceTwips(txtCodVirtDisp, 5040, 720, 1455, 300);
    // Beyond the frame's right edge and hidden: it has no action.
    PlaceTwips(cmdVisCodVirt, 6720, 720, 1215, 375);
    cmdVisCodVirt->setVisible(false);
    txtEtichetta->setMaxLength(16);
    txtNumCodVirt->setMaxLength(4);
    Blocca(txtEtichetta);
    Blocca(txtInt);
    Blocca(txtCodVirtDisp);

    for (int i = 0; i < 4; ++i) {
        ckCh[size_t(i)] = new QCheckBox(QStringLiteral("Canale %1").arg(QChar('A' + i)), this);
        ckCh[size_t(i)]->setObjectName(QStringLiteral("ckCh%1").arg(i));
        PlaceTwips(ckCh[size_t(i)], kChLeft[i], kChTop, kChWidth, kChHeight);
        connect(ckCh[size_t(i)], &QCheckBox::toggled, this, [this, i] { ckCh_Click(i); });
    }
    Bar = new QProgressBar(this);
    Bar->setObjectName(QStringLiteral("Bar"));
    Bar->setTextVisible(false);
    Bar->reset();
    PlaceTwips(Bar, kBarLeft, kBarTop, kBarWidth, kBarHeight);
    PlaceTwips(cmdOK, 120, kOKTop, 1215, kOKHeight);
    PlaceTwips(cmdAnnulla, 1440, kOKTop, 1215, kOKHeight);
    PlaceTwips(lblMessage, 2760, kOKTop, 3975, kOKHeight);
    setFixedSize(TwipsToPx(kLarghezza), TwipsToPx(kOKTop + kOKHeight + 400));

    setTabOrder(txtNumTrasm, txtCodPart);
    setTabOrder(txtCodPart, txtNumCodVirt);
    setTabOrder(txtNumCodVirt, ckCh[0]);
    for (int i = 0; i < 3; ++i)
        setTabOrder(ckCh[size_t(i)], ckCh[size_t(i) + 1]);
    setTabOrder(ckCh[3], cmdOK);
    setTabOrder(cmdOK, cmdAnnulla);

    // No key preview here: a key down in one of the three number boxes empties the message.
    txtNumTrasm->installEventFilter(this);
    txtCodPart->installEventFilter(this);
    txtNumCodVirt->installEventFilter(this);

    connect(txtNumTrasm, &QLineEdit::textChanged, this, [this] { txtNumTrasm_Change(); });
    connect(txtCodPart, &QLineEdit::textChanged, this, [this] { txtCodPart_Change(); });
    connect(txtNumCodVirt, &QLineEdit::textChanged, this, [this] { txtNumCodVirt_Change(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
}

void frmAddCod::Blocca(QLineEdit *box)
{
    box->setReadOnly(true);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Window));
    box->setPalette(pal);
}

void frmAddCod::ApplicaLingua()
{
    setWindowTitle(MsgLingua[95]);
    lblNumTrasm->setText(MsgLingua[96] + QLatin1String(":"));
    lblCodPart->setText(MsgLingua[97] + QLatin1String(":"));
    for (int i = 0; i < 4; ++i)
        ckCh[size_t(i)]->setText(MsgLingua[98 + i]);
    cmdOK->setText(MsgLingua[71]);
    cmdAnnulla->setText(MsgLingua[51]);
    frmCodVirt->setTitle(MsgLingua[280]);
    lblEtichetta->setText(MsgLingua[281]);
    lblIntervallo->setText(MsgLingua[282]);
    lblNumVirt->setText(MsgLingua[284]);
    lblCodVirtDisp->setText(MsgLingua[285]);
    for (int i = 0; i < 4; ++i)
        Allarga(ckCh[size_t(i)], i < 3 ? 1800 : kLarghezza - kChLeft[3]);
}

void frmAddCod::CaricaDialogo()
{
    txtNumTrasm->setMaxLength(4);
    txtCodPart->setMaxLength(9);

    // Counts: the location after the last one, and the used locations.
    const LocationCounts conti = CountLocations(*rsCod);
    ProxLoc = conti.ProxLoc;
    NumCodMem = conti.NumCodMem;

    if (IdKey_ < 1) {
        // Without virtual codes the frame goes and the rows below it move up.
        frmCodVirt->setVisible(false);
        const double chTop = kNumTrasmTop + kNumTrasmHeight + 100;
        auto top = [](QWidget *w, double twips) { w->move(w->x(), TwipsToPx(twips)); };
        for (QCheckBox *c : ckCh)
            top(c, chTop);
        const double barTop = chTop + kChHeight + 100;
        top(Bar, barTop);
        const double okTop = barTop + kBarHeight + 100;
        top(cmdOK, okTop);
        top(cmdAnnulla, okTop);
        top(lblMessage, okTop);
        setFixedSize(TwipsToPx(kLarghezza), TwipsToPx(okTop + kOKHeight + 400));
    } else {
        txtEtichetta->setText(Etichetta_);
        txtInt->setText(QString::number(CodVirtDa_) + QStringLiteral(" - ") + QString::number(CodVirtA_));
        dbVirt = OpenKeyFile(PathDati);
        rsVirt = OpenAvailableCodes(*dbVirt);
        NumVirtDisp = CountAvailable(*rsVirt);
        if (NumVirtDisp == 0)
            Blocca(txtNumCodVirt);
        txtCodVirtDisp->setText(QString::number(NumVirtDisp));
    }
    txtNumTrasm->setFocus();
}

void frmAddCod::ChiudiAltro()
{
    if (IdKey_ > 0) {
        if (rsVirt)
            rsVirt->Close();
        if (dbVirt)
            dbVirt->Close();
    }
}

bool frmAddCod::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress
        && (watched == txtNumTrasm || watched == txtCodPart || watched == txtNumCodVirt)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Tab && key != Qt::Key_Backtab)
            lblMessage->setText(QString());
    }
    return DialogFrame::eventFilter(watched, event);
}

int16_t frmAddCod::NumCHSel() const
{
    int16_t n = 0;
    for (const QCheckBox *c : ckCh)
        n += c->isChecked() ? 1 : 0;
    return n;
}

bool frmAddCod::OltreCapacita() const
{
    const double T = Val(txtNumTrasm->text());
    const double V = Val(txtNumCodVirt->text());
    const int n = NumCHSel() == 0 ? 1 : NumCHSel();
    if (TipoMem_ == 1)
        return (T + V) * n + NumCodMem > MaxCod_;
    return T + NumCodMem + V > MaxCod_;
}

QString frmAddCod::MessaggioCapacita() const
{
    if (TipoMem_ == 1)
        return MsgLingua[79] + QStringLiteral(" ") + TestoNumero(double(MaxCod_) - NumCodMem) + QStringLiteral("!!");
    const double V = Val(txtNumCodVirt->text());
    return QStringLiteral("MAX ") + TestoNumero(double(MaxCod_) - NumCodMem - V) + QStringLiteral("!!");
}

void frmAddCod::txtNumTrasm_Change()
{
    FiltroCifre(txtNumTrasm);
    if (txtNumTrasm->text().isEmpty())
        return;
    if (OltreCapacita()) {
        txtNumTrasm->setText(QString());
        lblMessage->setText(MessaggioCapacita());
    }
}

void frmAddCod::txtNumCodVirt_Change()
{
    FiltroCifre(txtNumCodVirt);
    if (!txtNumCodVirt->text().isEmpty() && Val(txtNumCodVirt->text()) > NumVirtDisp) {
        txtNumCodVirt->setText(QString());
        lblMessage->setText(QStringLiteral("MAX ") + TestoNumero(NumVirtDisp) + QStringLiteral("!!"));
    }
    // Against the capacity only while the number of transmitters holds a number.
    if (txtNumTrasm->text().isEmpty())
        return;
    if (OltreCapacita()) {
        if (TipoMem_ == 1)
            txtNumCodVirt->setText(QString());
        else
            txtNumTrasm->setText(QString());
        lblMessage->setText(MessaggioCapacita());
    }
}

void frmAddCod::txtCodPart_Change()
{
    FiltroCifre(txtCodPart);
    if (Val(txtNumTrasm->text()) < 1) {
        txtCodPart->setText(QString());
        txtNumTrasm->setFocus();
        lblMessage->setText(MsgLingua[105]);
    }
    // The last code of the run must stay below 149999999.
    if (ValDigitato(txtCodPart->text()) + Val(txtNumTrasm->text()) > kCodiceMassimo) {
        txtCodPart->setText(QString());
        lblMessage->setText(MsgLingua[106] + QStringLiteral("149999999") + QStringLiteral("!"));
    }
}

void frmAddCod::ckCh_Click(int Index)
{
    if (TipoMem_ != 1)
        return;
    if (txtNumTrasm->text().isEmpty()) {
        lblMessage->setText(QString());
        return;
    }
    if (!OltreCapacita()) {
        lblMessage->setText(QString());
    } else {
        ckCh[size_t(Index)]->setChecked(false);
        lblMessage->setText(MessaggioCapacita());
    }
}

void frmAddCod::cmdOK_Click()
{
    RunOrCancel([this] { AzioneOK(); });
}

void frmAddCod::AvanzaBarra()
{
    Bar->setValue(Bar->value() + 1);
}

void frmAddCod::AzioneOK()
{
    const double T = ValDigitato(txtNumTrasm->text());
    const double C = ValDigitato(txtCodPart->text());
    const double V = ValDigitato(txtNumCodVirt->text());

    // 1. Input.
    if (V == 0) {
        if (T < 1) {
            RifiutaInput(txtNumTrasm, MsgLingua[102]);
            return;
        }
        if (C < 1) {
            RifiutaInput(txtCodPart, MsgLingua[103]);
            return;
        }
    } else {
        // Virtual codes alone (no transmitters and no starting code) pass.
        if (T >= 1 && C < 1) {
            RifiutaInput(txtCodPart, MsgLingua[103]);
            return;
        }
        if (C >= 1 && T < 1) {
            RifiutaInput(txtNumTrasm, MsgLingua[102]);
            return;
        }
    }
    // 2. The typed values as whole numbers: a value outside the type ends the action with the
    // run-time error "Overflow" (RunOrCancel), before anything is written.
    const int16_t NumTrasm = CIntChecked(T);
    const int32_t CodPart = CLngChecked(C);
    const int16_t NumCodVirt = CIntChecked(V);
    // 3. Virtual codes need a channel.
    if (NumCodVirt > 0 && NumCHSel() == 0) {
        MsgBox(MsgLingua[295], MsgButtons::OK, MsgIcon::Exclamation, QString(), this);
        return;
    }
    if (TipoMem_ == 1) {
        const int n = NumCHSel();
        if (n == 0) {
            MsgBox(MsgLingua[295], MsgButtons::OK, MsgIcon::Exclamation, QString(), this);
            return;
        }
        if ((int(NumCodVirt) + NumTrasm) * n > MaxCod_) {
            MsgBox(MsgLingua[294], MsgButtons::OK, MsgIcon::Exclamation, QString(), this);
            return;
        }
    } else if (TipoMem_ != 2 && TipoMem_ != 3) {
        // A memory type that the dialog does not know: nothing can be added, nothing was
        // written, and the owner has nothing to read again.
        cmdAnnulla_Click();
        return;
    }

    // From here the action runs to its end (or to an error); a close from the title bar while
    // it lets window events run is refused.
    occupato_ = true;
    // 4. The progress bar counts the building of the list: a step for each transmitter and each
    // virtual code asked for.
    Bar->setMinimum(0);
    Bar->setMaximum(int(NumCodVirt) + NumTrasm);
    Bar->setValue(0);
    // 5. The list; after each virtual code the dialog repaints (clicks and keys wait until the
    // action has ended).
    ListSteps passi;
    passi.transmitter = [this] { AvanzaBarra(); };
    passi.virtualCode = [this] {
        AvanzaBarra();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    std::array<bool, 4> ticked{};
    for (size_t i = 0; i < 4; ++i)
        ticked[i] = ckCh[i]->isChecked();
    const CodeList lista = BuildCodeList(TipoMem_, NumTrasm, CodPart, NumCodVirt, ticked, rsVirt.get(), passi);

    // 6. Writing.
    Bar->setValue(0);
    Bar->setMaximum(int(lista.CodNuovi.size()));
    const WriteOutcome scritto =
        WriteCodeList(*rsCod, *rsRic, lista.CodNuovi, ProxLoc, MaxCod_, TipoMem_, [this] { AvanzaBarra(); });
    if (scritto.CapacityReached())
        lblMessage->setText(MsgLingua[104]);
    // 7. Also when the list of memory type 1 had to leave requested codes out: the user is told
    // that not everything was added rather than left to believe it was.
    if (scritto.CapacityReached() || !scritto.skipped.isEmpty() || lista.truncated)
        MsgBox(MsgLingua[269], MsgButtons::OK, MsgIcon::Exclamation, QString(), this);
    // 8. The action ran to its end: the owner is told with Chiudi(1), and the dialog unloads.
    FineOK();
}
