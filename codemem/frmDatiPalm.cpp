#include "codemem/frmDatiPalm.h"

#include "platform/MessageBoxes.h"
#include "platform/NumericText.h"
#include "platform/RecordsetModel.h"
#include "platform/SerialControl.h"
#include "platform/Twips.h"
#include "shell/BasLingua.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

#include <cmath>
#include <stdexcept>

namespace {

constexpr int kLocations = 1000;
const char *const kRetryText = "Error in trasmission\r\nRetry ?";
const char *const kLineSettings = "19200,N,8,1";

// The text that a plain error message box shows for an error.
QString ErrorText(const std::exception &e)
{
    if (const auto *dao = dynamic_cast<const DaoError *>(&e))
        return dao->Description();
    return QString::fromLocal8Bit(e.what());
}

// The code that the save stores for the numeric value of a code text: the value rounded to a
// whole number (halves to the even one). The four code bytes hold 0 to 4294967295; a value that
// does not fit them cannot be stored as it is and raises "Overflow", so a code is never sent
// cut to fewer bits.
uint32_t CodeForStore(double value)
{
    const double r = std::nearbyint(value);
    if (!(r >= 0.0 && r <= 4294967295.0))
        throw std::overflow_error("Overflow");
    return static_cast<uint32_t>(r);
}

// A field as a text; Null reads as the empty text.
QString Text(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

// A field as a number for the conversions of the save; Null cannot be converted.
double Number(const QVariant &v)
{
    if (v.isNull())
        throw std::invalid_argument("Invalid use of Null");
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        throw std::invalid_argument("Type mismatch");
    return d;
}

QPushButton *Button(QWidget *parent, const QString &caption, int left, int top, int width, int height)
{
    auto *b = new QPushButton(caption, parent);
    b->setGeometry(TwipsToPx(left), TwipsToPx(top), TwipsToPx(width), TwipsToPx(height));
    b->setAutoDefault(false);
    return b;
}

} // namespace

frmDatiPalm::frmDatiPalm(Services &services, QWidget *parent)
    : QWidget(parent),
      MPIComm(services.makeSerial()),
      MemLoc(kLocations),
      services_(services),
      mpi_(*MPIComm, *services.clock)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("DATA MEMORY");
    setFixedSize(TwipsToPx(4905), TwipsToPx(7560));

    // Grid with its data control: six bound columns, no record selectors, headers of two lines,
    // no sizing of rows or columns by the user.
    rsDati = new RecordsetModel(this);
    rsDati->SetColumns({"LocMem", "ChA", "ChB", "ChC", "ChD", "CodTrasm"});
    const char *designCaptions[kGridColumns] = {"Locazione Memoria", "CHA", "CHB", "CHC", "CHD",
                                                "Codice Trasmettitore"};
    for (int c = 0; c < kGridColumns; ++c)
        rsDati->SetCaption(c, designCaptions[c]);

    dbgrdDati = new QTableView(this);
    dbgrdDati->setGeometry(0, 0, TwipsToPx(4905), TwipsToPx(5880));
    dbgrdDati->setModel(rsDati);
    dbgrdDati->verticalHeader()->hide();
    dbgrdDati->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    dbgrdDati->verticalHeader()->setDefaultSectionSize(dbgrdDati->fontMetrics().height() + 6);
    QHeaderView *header = dbgrdDati->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setDefaultAlignment(Qt::AlignCenter | Qt::Alignment(Qt::TextWordWrap));
    header->setFixedHeight(2 * header->fontMetrics().height() + 8);
    const int widths[kGridColumns] = {1050, 570, 570, 570, 570, 1290};
    for (int c = 0; c < kGridColumns; ++c)
        dbgrdDati->setColumnWidth(c, TwipsToPx(widths[c]));
    dbgrdDati->setWordWrap(false);
    // Cells are typed into and acted on by the grid's own handlers; until they are wired the
    // grid only shows the rows and follows the current row.
    dbgrdDati->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(dbgrdDati->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (current.isValid())
                    rsDati->MoveTo(current.row());
            });
    connect(rsDati, &RecordsetModel::CurrentRowMoved, this, &frmDatiPalm::ShowCurrentRow);

    prgBarMem = new QProgressBar(this);
    prgBarMem->setGeometry(TwipsToPx(120), TwipsToPx(5940), TwipsToPx(4665), TwipsToPx(300));
    prgBarMem->setTextVisible(false);
    prgBarMem->setRange(0, 100);
    prgBarMem->setValue(0);

    cmdSalva = Button(this, "&SALVA", 120, 6330, 2280, 495);
    cmdChiudi = Button(this, "&ANNULLA", 2505, 6330, 2280, 495);
    cmdAddCod = Button(this, "A&ggiungi Codici", 120, 6900, 1500, 495);
    cmdElimCod = Button(this, "&Elimina Codici", 1702, 6900, 1500, 495);
    cmdElimCod->setEnabled(false);
    cmdCSV = Button(this, "FILE CSV", 3285, 6900, 1500, 495);

    lblMessage = new QLabel(this);
    lblMessage->setGeometry(TwipsToPx(8880), TwipsToPx(6720), TwipsToPx(2000), TwipsToPx(255));
    lblMessage->setStyleSheet("color: red");

    tmrLoad.setSingleShot(true);
    connect(&tmrLoad, &QTimer::timeout, this, &frmDatiPalm::tmrLoad_Timer);
    connect(cmdChiudi, &QPushButton::clicked, this, &frmDatiPalm::cmdChiudi_Click);
    connect(cmdSalva, &QPushButton::clicked, this, &frmDatiPalm::cmdSalva_Click);
}

frmDatiPalm::~frmDatiPalm() = default;

void frmDatiPalm::PortaComm(const int16_t &port)
{
    port_ = port;
}

QString frmDatiPalm::CalcLoc(const int16_t &Pos)
{
    return MpiProtocol::CalcLoc(Pos);
}

void frmDatiPalm::Byte2Cod(const QByteArray &CodTot, uint32_t &CodTr, int16_t &ChA, int16_t &ChB, int16_t &ChC,
                           int16_t &ChD, int32_t &NumCont, const int16_t &TipoMem)
{
    MpiProtocol::Byte2Cod(CodTot, CodTr, ChA, ChB, ChC, ChD, NumCont, TipoMem);
}

QByteArray frmDatiPalm::Cod2Byte(const uint32_t &Num, const int16_t &ChA, const int16_t &ChB, const int16_t &ChC,
                                 const int16_t &ChD, const int32_t &NumCont)
{
    return MpiProtocol::Cod2Byte(Num, ChA, ChB, ChC, ChD, NumCont);
}

bool frmDatiPalm::ScriviLoc(const int16_t &NumLoc, const uint32_t &NumCod, const QString &tmpChA,
                            const QString &tmpChB, const QString &tmpChC, const QString &tmpChD,
                            const int32_t &NumCont)
{
    return mpi_.ScriviLoc(NumLoc, NumCod, tmpChA, tmpChB, tmpChC, tmpChD, NumCont);
}

bool frmDatiPalm::LeggiLoc(const int16_t &Pos, QByteArray &image)
{
    return mpi_.LeggiLoc(Pos, image);
}

// ---------------------------------------------------------------------------------------------
// Load and captions

void frmDatiPalm::setVisible(bool visible)
{
    if (visible && !loaded_) {
        loaded_ = true;
        if (!Form_Load())
            return;
    }
    QWidget::setVisible(visible);
}

bool frmDatiPalm::Form_Load()
{
    try {
        MPIComm->SetCommPort(port_);
        MPIComm->SetSettings(kLineSettings);
        MPIComm->SetPortOpen(true);
        ApplicaLingua();
        ColSel = -1;
        BufPieno = false;
        Modificato = false;
        tmrLoad.setInterval(10);
        tmrLoad.start();
        return true;
    } catch (const std::exception &e) {
        MsgBox(ErrorText(e), MsgButtons::OK, MsgIcon::None, AppTitle());
        Unload();
        return false;
    }
}

void frmDatiPalm::ApplicaLingua()
{
    setWindowTitle("DATA MEMORY");
    cmdChiudi->setText(MsgLingua[51]);
    cmdSalva->setText(MsgLingua[52]);
    cmdAddCod->setText(MsgLingua[80]);
    cmdElimCod->setText(MsgLingua[81]);
    rsDati->SetCaption(0, MsgLingua[42]);
    for (int c = 1; c <= 4; ++c)
        rsDati->SetCaption(c, MsgLingua[42 + c].toUpper());
    rsDati->SetCaption(5, MsgLingua[47]);
}

// ---------------------------------------------------------------------------------------------
// Read

void frmDatiPalm::tmrLoad_Timer()
{
    tmrLoad.stop();
    AvviaLettura();
}

void frmDatiPalm::AvviaLettura()
{
    TipoMem = 2;
    LeggiMemoria();
}

void frmDatiPalm::SetActionsEnabled(bool enabled)
{
    cmdSalva->setEnabled(enabled);
    cmdChiudi->setEnabled(enabled);
    cmdAddCod->setEnabled(enabled);
    cmdCSV->setEnabled(enabled);
    dbgrdDati->setEnabled(enabled);
}

void frmDatiPalm::LeggiMemoria()
{
    if (unloading_)
        return;
    reading_ = true;
    SetActionsEnabled(false);
    try {
        Dati.OpenWorkingCopy();
        rsDati->SetRecordset(Dati.rsCod);
        MaxCod = kLocations;
        IdKey = 0;
        prgBarMem->setMinimum(0);
        prgBarMem->setMaximum(kLocations);
        prgBarMem->setValue(0);

        // First pass: the 1000 images.
        for (int i = 1; i <= kLocations; ++i) {
            QByteArray image;
            bool cancelled = false;
            while (!LeggiLoc(int16_t(i), image)) {
                if (MsgBox(kRetryText, MsgButtons::YesNo, MsgIcon::Question, AppTitle()) == MsgResult::No) {
                    cancelled = true;
                    break;
                }
            }
            if (cancelled) {
                LetturaAnnullata();
                return;
            }
            MemLoc[i - 1] = image;
            prgBarMem->setValue(prgBarMem->value() + 1);
            QCoreApplication::processEvents();
            if (closeDuringRead_ != CloseRequest::None) {
                StopReadForClose();
                return;
            }
        }

        // Second pass: one row per location.
        prgBarMem->setValue(0);
        for (int i = 1; i <= kLocations; ++i) {
            uint32_t code = 0;
            int16_t a = 0, b = 0, c = 0, d = 0;
            int32_t counter = 0;
            Byte2Cod(MemLoc[i - 1], code, a, b, c, d, counter, TipoMem);
            Recordset &rs = *Dati.rsCarica;
            rs.AddNew();
            rs.Fields("LocMem") = int16_t(i);
            rs.Fields("CodVirt") = " ";
            rs.Fields("CodTrasm") = code < 1 ? QString(CodVuoto) : QString::number(code);
            rs.Fields("ChA") = a == VbTrue ? "X" : " ";
            rs.Fields("ChB") = b == VbTrue ? "X" : " ";
            rs.Fields("ChC") = c == VbTrue ? "X" : " ";
            rs.Fields("ChD") = d == VbTrue ? "X" : " ";
            rs.Fields("Contatore") = counter;
            rs.Fields("DaAggior") = false;
            rs.Update();
            prgBarMem->setValue(prgBarMem->value() + 1);
            QCoreApplication::processEvents();
            if (closeDuringRead_ != CloseRequest::None) {
                StopReadForClose();
                return;
            }
        }

        Dati.rsCod->Requery();
        Dati.rsRic->Requery();
        Dati.rsCod->MoveLast();
        Dati.rsCod->MoveFirst();
        rsDati->Refresh();
        Dati.rsCarica->Close();
        QCoreApplication::processEvents();
        Modificato = false;
    } catch (const std::exception &e) {
        // Nothing of the memory has been changed; the copy holds at most part of the read.
        reading_ = false;
        MsgBox(ErrorText(e), MsgButtons::OK, MsgIcon::None, AppTitle());
        try {
            Dati.CloseWorkingCopy(WayOut::ReadCancelled);
        } catch (const std::exception &) {
        }
        Unload();
        return;
    }
    reading_ = false;
    readDone_ = true;
    SetActionsEnabled(true);
    if (closeDuringRead_ != CloseRequest::None)
        StopReadForClose();
}

void frmDatiPalm::StopReadForClose()
{
    reading_ = false;
    if (closeDuringRead_ == CloseRequest::CloseBox) {
        try {
            Dati.CloseWorkingCopy(WayOut::ReadCancelled);
        } catch (const std::exception &) {
        }
    }
    Unload();
}

void frmDatiPalm::LetturaAnnullata()
{
    MsgBox(MsgLingua[131], MsgButtons::OK, MsgIcon::Exclamation, AppTitle());
    reading_ = false;
    Dati.dbCod->Close();
    RemoveDatabaseFile(Dati.FileName);
    Unload();
}

// ---------------------------------------------------------------------------------------------
// Grid

void frmDatiPalm::ShowCurrentRow(int row)
{
    QItemSelectionModel *sel = dbgrdDati->selectionModel();
    if (row < 0) {
        sel->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    const int column = sel->currentIndex().isValid() ? sel->currentIndex().column() : 0;
    const QModelIndex index = rsDati->index(row, column);
    sel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    dbgrdDati->scrollTo(index);
}

// ---------------------------------------------------------------------------------------------
// Save

int16_t frmDatiPalm::CheckPresCH(Database &dbRic)
{
    RecordsetPtr rs = dbRic.OpenRecordset(
        QStringLiteral("SELECT * FROM Codici WHERE CodTrasm<>'") + CodVuoto + QStringLiteral("' ORDER BY LocMem"),
        dbOpenSnapshot);
    int16_t result = 0;
    try {
        if (rs->RecordCount() > 0) {
            rs->MoveFirst();
            while (!rs->Eof()) {
                bool any = false;
                for (const char *ch : {"ChA", "ChB", "ChC", "ChD"})
                    any = any || Text(rs->Fields(ch).Value()) == QLatin1String("X");
                if (!any) {
                    result = CIntChecked(Number(rs->Fields("LocMem").Value()));
                    break;
                }
                rs->MoveNext();
            }
        }
    } catch (...) {
        rs->Close();
        throw;
    }
    rs->Close();
    return result;
}

void frmDatiPalm::cmdSalva_Click()
{
    if (reading_ || saving_ || unloading_)
        return;
    try {
        const int16_t n = CheckPresCH(*Dati.dbCod);
        if (n > 0) {
            if (MsgBox(MsgLingua[364], MsgButtons::YesNo, MsgIcon::Question, AppTitle(), this) == MsgResult::No) {
                Dati.rsCod->FindFirst(QStringLiteral("LocMem=") + QString::number(n));
                rsDati->SyncCurrent();
                return;
            }
        }

        saving_ = true;
        setEnabled(false);

        Dati.rsRic->Close();
        Dati.rsRic = Dati.dbCod->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
        Recordset &rs = *Dati.rsRic;
        if (rs.RecordCount() > 0) {
            rs.MoveLast();
            prgBarMem->setMaximum(int(rs.RecordCount()));
            prgBarMem->setValue(0);
            rs.MoveFirst();
        }

        bool stopped = false;
        while (!rs.Eof()) {
            const QVariant daAggior = rs.Fields("DaAggior").Value();
            const double value = Val(Text(rs.Fields("CodTrasm").Value()));
            if (!daAggior.isNull() && daAggior.toBool() && value > 0) {
                const int16_t loc = CIntChecked(Number(rs.Fields("LocMem").Value()));
                const uint32_t code = CodeForStore(value);
                const QString a = Text(rs.Fields("ChA").Value());
                const QString b = Text(rs.Fields("ChB").Value());
                const QString c = Text(rs.Fields("ChC").Value());
                const QString d = Text(rs.Fields("ChD").Value());
                const int32_t counter = CLngChecked(Number(rs.Fields("Contatore").Value()));
                while (!ScriviLoc(loc, code, a, b, c, d, counter)) {
                    if (MsgBox(kRetryText, MsgButtons::YesNo, MsgIcon::Question, AppTitle()) == MsgResult::No) {
                        stopped = true;
                        break;
                    }
                }
                if (stopped)
                    break;
            }
            rs.MoveNext();
            prgBarMem->setValue(prgBarMem->value() + 1);
            QCoreApplication::processEvents();
        }

        if (stopped) {
            ScritturaAnnullata();
            return;
        }

        Dati.CloseWorkingCopy(WayOut::SaveCompleted);
        saving_ = false;
        MsgBox(MsgLingua[91], MsgButtons::OK, MsgIcon::Information, AppTitle());
        Unload();
    } catch (const std::exception &e) {
        saving_ = false;
        MsgBox(ErrorText(e), MsgButtons::OK, MsgIcon::None, AppTitle());
        Unload();
    }
}

void frmDatiPalm::ScritturaAnnullata()
{
    MsgBox(MsgLingua[83], MsgButtons::OK, MsgIcon::Exclamation, AppTitle());
    saving_ = false;
    setEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// Ways out

void frmDatiPalm::cmdChiudi_Click()
{
    if (reading_ || saving_ || unloading_)
        return;
    try {
        if (Modificato) {
            if (MsgBox(MsgLingua[54], MsgButtons::YesNo, MsgIcon::Question, AppTitle(), this) == MsgResult::No)
                return;
        }
        Dati.CloseWorkingCopy(WayOut::Cancel);
        Unload();
    } catch (const std::exception &e) {
        MsgBox(ErrorText(e), MsgButtons::OK, MsgIcon::None, AppTitle());
        Unload();
    }
}

bool frmDatiPalm::Form_QueryUnload()
{
    // Errors here are ignored: each step is tried and the close goes on.
    if (Modificato) {
        if (MsgBox(MsgLingua[54], MsgButtons::YesNo, MsgIcon::Question, AppTitle(), this) == MsgResult::No)
            return false;
    }
    try {
        if (Dati.rsCod)
            Dati.rsCod->Close();
    } catch (const std::exception &) {
    }
    try {
        if (Dati.dbCod)
            Dati.dbCod->Close();
    } catch (const std::exception &) {
    }
    try {
        if (!Dati.FileName.isEmpty())
            RemoveDatabaseFile(Dati.FileName);
    } catch (const std::exception &) {
    }
    return true;
}

void frmDatiPalm::closeEvent(QCloseEvent *event)
{
    if (unloading_) {
        Form_Unload();
        event->accept();
        return;
    }
    if (reading_) {
        // Carried out by the read once the location in hand is done.
        if (closeDuringRead_ == CloseRequest::None)
            closeDuringRead_ = event->spontaneous() ? CloseRequest::CloseBox : CloseRequest::Other;
        event->ignore();
        return;
    }
    if (saving_) {
        event->ignore();
        return;
    }
    if (event->spontaneous() && !Form_QueryUnload()) {
        event->ignore();
        return;
    }
    Form_Unload();
    event->accept();
}

void frmDatiPalm::Unload()
{
    unloading_ = true;
    close();
}

void frmDatiPalm::Form_Unload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    unloading_ = true;
    tmrLoad.stop();
    emit Chiudi();
}
