#include "dialogs/frmAddCod.h"

#include "codedb/CodeDatabase.h"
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
#include <stdexcept>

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

QString Flag(bool ticked)
{
    return ticked ? QStringLiteral("X") : QStringLiteral(" ");
}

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
    if (rsCod->RecordCount() >= 1) {
        rsCod->MoveLast();
        ProxLoc = rsCod->Fields("LocMem").Value().toInt() + 1;
        NumCodMem = rsCod->RecordCount();
        rsCod->MoveFirst();
        if (rsCod->Fields("CodTrasm").Value().toString() == QLatin1String(CodVuoto))
            --NumCodMem;
        const QString vuoto = QStringLiteral("CodTrasm=") + SqlText(QString::fromLatin1(CodVuoto));
        while (!rsCod->Eof()) {
            rsCod->FindNext(vuoto);
            if (rsCod->NoMatch())
                break;
            --NumCodMem;
        }
    } else {
        ProxLoc = 1;
        NumCodMem = 0;
    }

    if (m_IdKey < 1) {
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
        txtEtichetta->setText(m_Etichetta);
        txtInt->setText(QString::number(m_CodVirtDa) + QStringLiteral(" - ") + QString::number(m_CodVirtA));
        dbVirt = DBEngine::Instance().OpenDatabase(KeyFilePath(PathDati), false, false, ConnectDati());
        rsVirt = dbVirt->OpenRecordset(QLatin1String(SqlKeyAvailable), dbOpenDynaset);
        if (rsVirt->RecordCount() < 1) {
            NumVirtDisp = 0;
            Blocca(txtNumCodVirt);
        } else {
            rsVirt->MoveLast();
            NumVirtDisp = rsVirt->RecordCount();
        }
        txtCodVirtDisp->setText(QString::number(NumVirtDisp));
    }
    txtNumTrasm->setFocus();
}

void frmAddCod::ChiudiAltro()
{
    if (m_IdKey > 0) {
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
    if (m_TipoMem == 1)
        return (T + V) * n + NumCodMem > m_MaxCod;
    return T + NumCodMem + V > m_MaxCod;
}

QString frmAddCod::MessaggioCapacita() const
{
    if (m_TipoMem == 1)
        return MsgLingua[79] + QStringLiteral(" ") + TestoNumero(double(m_MaxCod) - NumCodMem) + QStringLiteral("!!");
    const double V = Val(txtNumCodVirt->text());
    return QStringLiteral("MAX ") + TestoNumero(double(m_MaxCod) - NumCodMem - V) + QStringLiteral("!!");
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
        if (m_TipoMem == 1)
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
    if (m_TipoMem != 1)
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

frmAddCod::CodNuovo &frmAddCod::Voce(int k)
{
    // The list holds entries 1 to 1000; a further entry is a run-time error of the action.
    if (k < 1 || k > kCapacitaLista)
        throw std::out_of_range("Subscript out of range");
    if (CodNuovi.size() < size_t(kCapacitaLista) + 1)
        CodNuovi.resize(size_t(kCapacitaLista) + 1);
    return CodNuovi[size_t(k)];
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
    // 2.
    const int16_t NumTrasm = CIntChecked(T);
    const int32_t CodPart = CLngChecked(C);
    const int16_t NumCodVirt = CIntChecked(V);
    // 3. Virtual codes need a channel.
    if (NumCodVirt > 0 && NumCHSel() == 0) {
        MsgBox(MsgLingua[295], MsgButtons::OK, MsgIcon::Exclamation, QString(), this);
        return;
    }
    if (m_TipoMem == 1) {
        const int n = NumCHSel();
        if (n == 0) {
            MsgBox(MsgLingua[295], MsgButtons::OK, MsgIcon::Exclamation, QString(), this);
            return;
        }
        if ((int(NumCodVirt) + NumTrasm) * n > m_MaxCod) {
            MsgBox(MsgLingua[294], MsgButtons::OK, MsgIcon::Exclamation, QString(), this);
            return;
        }
    } else if (m_TipoMem != 2 && m_TipoMem != 3) {
        // A memory type that the dialog does not know: nothing can be added, nothing was
        // written, and the owner has nothing to read again.
        cmdAnnulla_Click();
        return;
    }

    // From here the action runs to its end (or to an error); a close from the title bar while
    // it lets window events run is refused.
    m_occupato = true;
    // 4.
    Bar->setMinimum(0);
    Bar->setMaximum(int(NumCodVirt) + NumTrasm);
    Bar->setValue(0);
    if (NumCodVirt > 0) {
        if (!rsVirt)
            throw std::runtime_error("Object variable or With block variable not set");
        rsVirt->MoveFirst();
    }
    // 5.
    CostruisciLista(NumTrasm, CodPart, NumCodVirt);
    // 6. to 8.
    Scrivi();
}

void frmAddCod::CostruisciLista(int16_t NumTrasm, int32_t CodPart, int16_t NumCodVirt)
{
    NumCodNuovi = 0;
    m_listaTroncata = false;
    if (m_TipoMem == 1) {
        // One entry per transmitter and ticked channel, at most 300 (303 when the last
        // transmitter's channels cross the bound).
        int sel[4];
        int n = 0;
        for (int c = 0; c < 4; ++c) {
            if (ckCh[size_t(c)]->isChecked())
                sel[n++] = c;
        }
        int k = 1;
        bool finita = false;
        auto riempi = [&](int32_t cod, int canale, const QString &virt) {
            CodNuovo &e = Voce(k);
            e.Cod = cod;
            e.ChA = Flag(canale == 0);
            e.ChB = Flag(canale == 1);
            e.ChC = Flag(canale == 2);
            e.ChD = Flag(canale == 3);
            e.CodVirt = virt;
            ++k;
        };
        for (int i = 1; i <= NumTrasm && !finita; ++i) {
            for (int s = 0; s < n; ++s)
                riempi(CodPart + i - 1, sel[s], QString());
            AvanzaBarra();
            if (k > 300) {
                finita = true;
                m_listaTroncata = i < NumTrasm || NumCodVirt > 0;
            }
        }
        for (int j = 1; j <= NumCodVirt && !finita; ++j) {
            rsVirt->Edit();
            rsVirt->Fields("Stato") = QStringLiteral("L");
            rsVirt->Update();
            const int32_t codice = rsVirt->Fields("Codice").Value().toInt();
            for (int s = 0; s < n; ++s) {
                riempi(codice, sel[s], QStringLiteral("X"));
                if (k > 300) {
                    finita = true;
                    m_listaTroncata = s < n - 1 || j < NumCodVirt;
                    break;
                }
            }
            if (finita)
                break;
            AvanzaBarra();
            rsVirt->MoveNext();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        NumCodNuovi = int16_t(k - 1);
        return;
    }

    // Memory types 2 and 3: one entry per code with the ticked channels.
    const QString A = Flag(ckCh[0]->isChecked()), B = Flag(ckCh[1]->isChecked()),
                  Cc = Flag(ckCh[2]->isChecked()), D = Flag(ckCh[3]->isChecked());
    for (int i = 1; i <= NumTrasm; ++i) {
        CodNuovo &e = Voce(i);
        e.Cod = CodPart + i - 1;
        e.ChA = A;
        e.ChB = B;
        e.ChC = Cc;
        e.ChD = D;
        e.CodVirt = QString();
        AvanzaBarra();
    }
    for (int j = 1; j <= NumCodVirt; ++j) {
        CodNuovo &e = Voce(NumTrasm + j);
        e.Cod = rsVirt->Fields("Codice").Value().toInt();
        rsVirt->Edit();
        rsVirt->Fields("Stato") = QStringLiteral("L");
        rsVirt->Update();
        e.ChA = A;
        e.ChB = B;
        e.ChC = Cc;
        e.ChD = D;
        e.CodVirt = QStringLiteral("X");
        AvanzaBarra();
        rsVirt->MoveNext();
        // Lets the dialog repaint; clicks and keys wait until the action has ended.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    NumCodNuovi = int16_t(NumTrasm + NumCodVirt);
}

void frmAddCod::Scrivi()
{
    Bar->setValue(0);
    Bar->setMaximum(NumCodNuovi);
    int32_t prossima = ProxLoc;
    int i = 1;
    bool saltato = false;
    const QString vuoto = QStringLiteral("CodTrasm=") + SqlText(QString::fromLatin1(CodVuoto));

    auto scriviCampi = [this](const CodNuovo &e, const QString &s) {
        rsCod->Fields("ChA") = e.ChA;
        rsCod->Fields("ChB") = e.ChB;
        rsCod->Fields("ChC") = e.ChC;
        rsCod->Fields("ChD") = e.ChD;
        rsCod->Fields("CodVirt") = e.CodVirt.isNull() ? QStringLiteral("") : e.CodVirt;
        rsCod->Fields("CodTrasm") = s;
        rsCod->Fields("DaAggior") = true;
    };

    // Pass 1: into the empty locations, lowest first.
    if (rsCod->RecordCount() >= 1) {
        while (!rsCod->Eof() && i <= NumCodNuovi) {
            const CodNuovo &e = CodNuovi[size_t(i)];
            const QString s = QString::number(e.Cod);
            if (CheckPres(s, e.ChA, e.ChB, e.ChC, e.ChD, m_TipoMem)) {
                rsCod->FindFirst(vuoto);
                if (rsCod->NoMatch())
                    break;
                rsCod->Edit();
                scriviCampi(e, s);
                rsCod->Update();
            } else {
                saltato = true;
            }
            ++i;
            AvanzaBarra();
        }
        rsCod->MoveLast();
    }
    // Pass 2: new rows after the last location, up to the capacity.
    long contatore = rsCod->RecordCount() + 1;
    while (i <= NumCodNuovi) {
        if (contatore > m_MaxCod) {
            lblMessage->setText(MsgLingua[104]);
            break;
        }
        const CodNuovo &e = CodNuovi[size_t(i)];
        const QString s = QString::number(e.Cod);
        if (CheckPres(s, e.ChA, e.ChB, e.ChC, e.ChD, m_TipoMem)) {
            rsCod->AddNew();
            rsCod->Fields("LocMem") = prossima;
            scriviCampi(e, s);
            rsCod->Update();
            ++prossima;
        } else {
            saltato = true;
        }
        AvanzaBarra();
        ++i;
        ++contatore;
    }

    // Also when the list of memory type 1 had to leave requested codes out: the user is told
    // that not everything was added rather than left to believe it was.
    if (i <= NumCodNuovi || saltato || m_listaTroncata)
        MsgBox(MsgLingua[269], MsgButtons::OK, MsgIcon::Exclamation, QString(), this);
    FineOK();
}
