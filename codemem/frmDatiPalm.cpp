#include "codemem/frmDatiPalm.h"

#include "codedb/CodeTable.h"
#include "codedb/CsvExport.h"
#include "controls/DataGrid.h"
#include "controls/ErrorText.h"
#include "controls/KeyCodes.h"
#include "controls/MessageBoxes.h"
#include "controls/RecordsetModel.h"
#include "controls/Twips.h"
#include "dialogs/frmAddCod.h"
#include "dialogs/frmElimCod.h"
#include "dialogs/frmMemCod.h"
#include "modules/BasLingua.h"
#include "modules/BasMouse.h"
#include "modules/Module1.h"
#include "numeric/NumericText.h"
#include "serial/SerialControl.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <functional>
#include <stdexcept>

namespace {

constexpr int kLocations = 1000;
const char *const kRetryText = "Error in trasmission\r\nRetry ?";
const char *const kLineSettings = "19200,N,8,1";

// Runs `attempt` until it succeeds or the user answers No to "Retry ?"; false after a No.
bool ConRiprova(const std::function<bool()> &attempt)
{
    while (!attempt()) {
        if (MsgBox(kRetryText, MsgButtons::YesNo, MsgIcon::Question, AppTitle()) == MsgResult::No)
            return false;
    }
    return true;
}

// The error handler of the window's handlers: runs `body`; a run-time error leaves it at once,
// `cleanUp` (when given) puts right what the body left half done, and a message box owned by
// `owner` (none for nullptr) shows the error's text: no icon, OK, the program's title. It ends
// nothing by itself: it returns false after an error, and the handler decides what follows the
// message (the dialogs' RunOrCancel, by contrast, always takes their cancel path).
bool RunOrReport(QWidget *owner, const std::function<void()> &body, const std::function<void()> &cleanUp = {})
{
    try {
        body();
        return true;
    } catch (const std::exception &e) {
        if (cleanUp)
            cleanUp();
        MsgBox(ErrorText(e), MsgButtons::OK, MsgIcon::None, AppTitle(), owner);
        return false;
    }
}

const char *const kFiltroCsv = "File csv (*.csv)|*.csv";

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
      mpi_(*MPIComm, *services.clock, services.book.get())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("DATA MEMORY");
    setFixedSize(TwipsToPx(4905), TwipsToPx(7560));

    // Grid with its data control: six bound columns, no record selectors, headers of two lines,
    // no sizing of rows or columns by the user.
    rsDati = new RecordsetModel(this);
    rsDati->setObjectName(QStringLiteral("rsDati"));
    rsDati->SetColumns({"LocMem", "ChA", "ChB", "ChC", "ChD", "CodTrasm"});
    const char *designCaptions[kGridColumns] = {"Locazione Memoria", "CHA", "CHB", "CHC", "CHD",
                                                "Codice Trasmettitore"};
    for (int c = 0; c < kGridColumns; ++c)
        rsDati->SetCaption(c, designCaptions[c]);
    // The location number is what the save and the dialogs find a row by: it cannot be typed
    // into. A typed cell that changes its row marks the row for the save in the same update.
    rsDati->SetColumnLocked(0, true);
    rsDati->SetChangedFlagField("DaAggior");

    dbgrdDati = new DataGrid(this);
    dbgrdDati->setObjectName(QStringLiteral("dbgrdDati"));
    dbgrdDati->setGeometry(0, 0, TwipsToPx(4905), TwipsToPx(5880));
    dbgrdDati->SetDataSource(rsDati);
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
    // A cell is typed into when a key with text (or F2) is pressed on it; a click is the cell
    // action.
    dbgrdDati->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
    connect(dbgrdDati->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (!current.isValid())
                    return;
                gridColumn_ = current.column();
                rsDati->MoveTo(current.row());
            });
    connect(rsDati, &RecordsetModel::CurrentRowMoved, this, &frmDatiPalm::ShowCurrentRow);
    connect(dbgrdDati, &DataGrid::Click, this, &frmDatiPalm::dbgrdDati_Click);
    connect(dbgrdDati, &DataGrid::AfterUpdate, this, &frmDatiPalm::dbgrdDati_AfterUpdate);
    connect(dbgrdDati, &DataGrid::RowColChange, this, &frmDatiPalm::dbgrdDati_RowColChange);
    connect(dbgrdDati, &DataGrid::SelChange, this, &frmDatiPalm::dbgrdDati_SelChange);
    connect(dbgrdDati, &DataGrid::Change, this, &frmDatiPalm::dbgrdDati_Change);
    connect(dbgrdDati, &DataGrid::Error, this, &frmDatiPalm::dbgrdDati_Error);
    // The grid's focus, counted for the grid with its cell editor: it gets the focus when the
    // focus comes in from outside and loses it when the focus goes outside.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        auto inGrid = [this](QWidget *w) { return w && (w == dbgrdDati || dbgrdDati->isAncestorOf(w)); };
        if (!inGrid(old) && inGrid(now))
            dbgrdDati_GotFocus();
        else if (inGrid(old) && !inGrid(now))
            dbgrdDati_LostFocus();
    });

    prgBarMem = new QProgressBar(this);
    prgBarMem->setObjectName(QStringLiteral("prgBarMem"));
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
    cmdSalva->setObjectName(QStringLiteral("cmdSalva"));
    cmdChiudi->setObjectName(QStringLiteral("cmdChiudi"));
    cmdAddCod->setObjectName(QStringLiteral("cmdAddCod"));
    cmdElimCod->setObjectName(QStringLiteral("cmdElimCod"));
    cmdCSV->setObjectName(QStringLiteral("cmdCSV"));

    lblMessage = new QLabel(this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setGeometry(TwipsToPx(8880), TwipsToPx(6720), TwipsToPx(2000), TwipsToPx(255));
    lblMessage->setStyleSheet("color: red");

    tmrLoad.setSingleShot(true);
    connect(&tmrLoad, &QTimer::timeout, this, &frmDatiPalm::tmrLoad_Timer);
    connect(cmdChiudi, &QPushButton::clicked, this, &frmDatiPalm::cmdChiudi_Click);
    connect(cmdSalva, &QPushButton::clicked, this, &frmDatiPalm::cmdSalva_Click);
    connect(cmdCSV, &QPushButton::clicked, this, &frmDatiPalm::cmdCSV_Click);
    connect(cmdAddCod, &QPushButton::clicked, this, &frmDatiPalm::cmdAddCod_Click);
    connect(cmdElimCod, &QPushButton::clicked, this, &frmDatiPalm::cmdElimCod_Click);

    BufCol = QVector<QString>(kBufCol, QStringLiteral(" "));
    // Key preview: the window sees each key before the control that has the focus.
    qApp->installEventFilter(this);
}

frmDatiPalm::~frmDatiPalm()
{
    // The controls go next; the focus they give up is no longer the grid's business.
    disconnect(focusWatch_);
    qApp->removeEventFilter(this);
    if (FrmWheel == this)
        WheelUnHook();
}

void frmDatiPalm::PortaComm(int16_t port)
{
    port_ = port;
}

QString frmDatiPalm::CalcLoc(int16_t Pos)
{
    return MpiProtocol::CalcLoc(Pos);
}

void frmDatiPalm::Byte2Cod(const QByteArray &CodTot, uint32_t &CodTr, int16_t &ChA, int16_t &ChB, int16_t &ChC,
                           int16_t &ChD, int32_t &NumCont, int16_t TipoMem)
{
    MpiProtocol::Byte2Cod(CodTot, CodTr, ChA, ChB, ChC, ChD, NumCont, TipoMem);
}

QByteArray frmDatiPalm::Cod2Byte(uint32_t Num, int16_t ChA, int16_t ChB, int16_t ChC, int16_t ChD, int32_t NumCont)
{
    return MpiProtocol::Cod2Byte(Num, ChA, ChB, ChC, ChD, NumCont);
}

bool frmDatiPalm::ScriviLoc(int16_t NumLoc, uint32_t NumCod, const QString &tmpChA,
                            const QString &tmpChB, const QString &tmpChC, const QString &tmpChD,
                            int32_t NumCont)
{
    return mpi_.ScriviLoc(NumLoc, NumCod, tmpChA, tmpChB, tmpChC, tmpChD, NumCont);
}

bool frmDatiPalm::LeggiLoc(int16_t Pos, QByteArray &image)
{
    return mpi_.LeggiLoc(Pos, image);
}

// ---------------------------------------------------------------------------------------------
// Load and captions

void frmDatiPalm::setVisible(bool visible)
{
    if (visible && state_ == State::Created) {
        state_ = State::Loaded;
        if (!Form_Load())
            return;
    }
    QWidget::setVisible(visible);
}

bool frmDatiPalm::Form_Load()
{
    const bool loaded = RunOrReport(nullptr, [this] {
        MPIComm->SetCommPort(port_);
        MPIComm->SetSettings(kLineSettings);
        MPIComm->SetPortOpen(true);
        ApplicaLingua();
        ColSel = -1;
        BufPieno = false;
        Modificato = false;
        // Armed last, so that a failed load never starts the read; its interval (0 until now)
        // becomes 10 ms.
        tmrLoad.setInterval(10);
        tmrLoad.start();
    });
    if (!loaded)
        Unload();
    return loaded;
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
    if (!MayRun(Handler::Continue))
        return;
    state_ = State::Reading;
    SetActionsEnabled(false);
    bool completed = false;
    const bool ok = RunOrReport(nullptr, [&] { completed = CaricaLocazioni(); }, [this] {
        // Nothing of the memory has been changed; the copy holds at most part of the read.
        if (state_ == State::Reading)
            state_ = State::Loaded;
    });
    if (!ok) {
        try {
            Dati.CloseWorkingCopy(WayOut::ReadCancelled);
        } catch (const std::exception &) {
        }
        Unload();
        return;
    }
    if (!completed)
        return;
    state_ = State::Ready;
    SetActionsEnabled(true);
    if (closeDuringRead_ != CloseRequest::None)
        StopReadForClose();
}

bool frmDatiPalm::CaricaLocazioni()
{
    Dati.OpenWorkingCopy(PathDati);
    rsDati->SetRecordset(Dati.rsCod);
    MaxCod = kLocations;
    IdKey = 0;
    prgBarMem->setMinimum(0);
    prgBarMem->setMaximum(kLocations);
    prgBarMem->setValue(0);

    // First pass: the 1000 images.
    for (int i = 1; i <= kLocations; ++i) {
        QByteArray image;
        if (!ConRiprova([&] { return LeggiLoc(int16_t(i), image); })) {
            LetturaAnnullata();
            return false;
        }
        MemLoc[i - 1] = image;
        prgBarMem->setValue(prgBarMem->value() + 1);
        QCoreApplication::processEvents();
        if (closeDuringRead_ != CloseRequest::None) {
            StopReadForClose();
            return false;
        }
    }

    // Second pass: one row per location.
    prgBarMem->setValue(0);
    for (int i = 1; i <= kLocations; ++i) {
        int16_t a = 0, b = 0, c = 0, d = 0;
        ReadLocation loc;
        loc.LocMem = int16_t(i);
        Byte2Cod(MemLoc[i - 1], loc.code, a, b, c, d, loc.Contatore, TipoMem);
        loc.ChA = a == VbTrue;
        loc.ChB = b == VbTrue;
        loc.ChC = c == VbTrue;
        loc.ChD = d == VbTrue;
        AppendLocation(*Dati.rsCarica, loc);
        prgBarMem->setValue(prgBarMem->value() + 1);
        QCoreApplication::processEvents();
        if (closeDuringRead_ != CloseRequest::None) {
            StopReadForClose();
            return false;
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
    return true;
}

void frmDatiPalm::StopReadForClose()
{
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
    Dati.CloseWorkingCopy(WayOut::ReadCancelled);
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
    // The current column stays what it was, also across a requery (which resets the view).
    const int column = sel->currentIndex().isValid() ? sel->currentIndex().column() : gridColumn_;
    const QModelIndex index = rsDati->index(row, column);
    sel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    dbgrdDati->scrollTo(index);
}

// ---------------------------------------------------------------------------------------------
// Save

int16_t frmDatiPalm::CheckPresCH(Database &dbRic)
{
    return FirstLocationWithoutChannel(dbRic);
}

void frmDatiPalm::cmdSalva_Click()
{
    // Also before the read has made the working copy: there is nothing to save yet.
    if (!MayRun(Handler::Action))
        return;
    bool allStored = false;
    const bool ok = RunOrReport(nullptr, [&] {
        const int16_t n = CheckPresCH(*Dati.dbCod);
        if (n > 0) {
            if (MsgBox(MsgLingua[364], MsgButtons::YesNo, MsgIcon::Question, AppTitle(), this) == MsgResult::No) {
                FindLocation(*Dati.rsCod, n);
                rsDati->SyncCurrent();
                return;
            }
        }

        state_ = State::Saving;
        setEnabled(false);

        // rsRic becomes a dynaset in location order; after a stopped save it stays one, and the
        // grid's look-ups by code search it as they search the snapshot.
        const long rows = OpenRowsToSave(Dati);
        if (rows > 0) {
            prgBarMem->setMaximum(int(rows));
            prgBarMem->setValue(0);
        }
        const SaveResult sent = SendChangedRows(
            *Dati.rsRic,
            [this](const StoredLocation &l) {
                return ConRiprova([&] { return ScriviLoc(l.LocMem, l.code, l.ChA, l.ChB, l.ChC, l.ChD, l.Contatore); });
            },
            [this] {
                prgBarMem->setValue(prgBarMem->value() + 1);
                QCoreApplication::processEvents();
            });
        if (sent.stopped) {
            ScritturaAnnullata();
            return;
        }

        allStored = true;
        Dati.CloseWorkingCopy(WayOut::SaveCompleted);
        // The rows are sent; the window stays disabled until it unloads.
        state_ = State::Ready;
        MsgBox(MsgLingua[91], MsgButtons::OK, MsgIcon::Information, AppTitle());
        Unload();
    });
    if (ok)
        return;
    if (allStored) {
        // Every changed row is in the memory; only closing the working copy failed.
        state_ = State::Ready;
        Unload();
        return;
    }
    // The save ends as a No to "Retry ?" ends it: the window stays with every change and every
    // mark, so that the user can save again.
    ScritturaAnnullata();
}

void frmDatiPalm::ScritturaAnnullata()
{
    MsgBox(MsgLingua[83], MsgButtons::OK, MsgIcon::Exclamation, AppTitle());
    state_ = State::Ready;
    setEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// Ways out

void frmDatiPalm::cmdChiudi_Click()
{
    if (!MayRun(Handler::Cancel))
        return;
    const bool ok = RunOrReport(nullptr, [this] {
        if (Modificato) {
            if (MsgBox(MsgLingua[54], MsgButtons::YesNo, MsgIcon::Question, AppTitle(), this) == MsgResult::No)
                return;
        }
        Dati.CloseWorkingCopy(WayOut::Cancel);
        Unload();
    });
    if (!ok)
        Unload();
}

bool frmDatiPalm::Form_QueryUnload()
{
    if (Modificato) {
        if (MsgBox(MsgLingua[54], MsgButtons::YesNo, MsgIcon::Question, AppTitle(), this) == MsgResult::No)
            return false;
    }
    // An error here (the copy cannot be deleted) is ignored: the close goes on.
    try {
        Dati.CloseWorkingCopy(WayOut::CloseBox);
    } catch (const std::exception &) {
    }
    return true;
}

void frmDatiPalm::closeEvent(QCloseEvent *event)
{
    if (state_ == State::Unloading || state_ == State::Unloaded) {
        Form_Unload();
        event->accept();
        return;
    }
    if (state_ == State::Saving) {
        // While rows are sent every close request is refused.
        event->ignore();
        return;
    }
    if (event->spontaneous() && !isEnabled()) {
        // A dialog is open: the disabled window takes no input, not even its close box.
        event->ignore();
        return;
    }
    if (state_ == State::Reading) {
        // Carried out by the read once the location in hand is done.
        if (closeDuringRead_ == CloseRequest::None)
            closeDuringRead_ = event->spontaneous() ? CloseRequest::CloseBox : CloseRequest::Other;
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
    if (state_ != State::Unloaded)
        state_ = State::Unloading;
    close();
}

void frmDatiPalm::Form_Unload()
{
    if (state_ == State::Unloaded)
        return;
    state_ = State::Unloaded;
    tmrLoad.stop();
    emit Chiudi();
}

bool frmDatiPalm::MayRun(Handler handler) const
{
    switch (handler) {
    case Handler::Action:
        return state_ == State::Ready;
    case Handler::Cancel:
        return state_ == State::Created || state_ == State::Loaded || state_ == State::Ready;
    case Handler::GridEvent:
        return state_ != State::Reading && state_ != State::Saving;
    case Handler::Continue:
        return state_ != State::Unloading && state_ != State::Unloaded;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Grid handlers

void frmDatiPalm::RileggiCod()
{
    Dati.rsCod->Requery();
    rsDati->Refresh();
    // A requery resets the view, which forgets its selection; the selected channel column stays
    // selected.
    if (ColSel >= 1 && ColSel <= 4) {
        dbgrdDati->SetSelStartCol(ColSel);
        dbgrdDati->SetSelEndCol(ColSel);
    }
}

void frmDatiPalm::dbgrdDati_GotFocus()
{
    WheelHook(*this, *dbgrdDati);
}

void frmDatiPalm::dbgrdDati_LostFocus()
{
    WheelUnHook();
}

void frmDatiPalm::MouseWheel(QWidget *&GRD, int MouseKeys, int Rotation, int Xpos, int Ypos)
{
    Q_UNUSED(GRD);
    Q_UNUSED(MouseKeys);
    Q_UNUSED(Xpos);
    Q_UNUSED(Ypos);
    if (!MayRun(Handler::GridEvent))
        return;
    if (Rotation > 0)
        dbgrdDati->Scroll(0, -1);
    else if (Rotation < 0)
        dbgrdDati->Scroll(0, 1);
}

void frmDatiPalm::dbgrdDati_Click()
{
    if (!MayRun(Handler::Action))
        return;
    const int c = dbgrdDati->Col();
    const int row = dbgrdDati->Row();
    if (row < 0)
        return;
    const bool ok = RunOrReport(this, [&] {
        // An empty location ("---------" reads as 0): the memorise dialog, whatever the column.
        if (Val(dbgrdDati->ColumnText(5)) == 0) {
            ApriMemCod(CIntChecked(Val(dbgrdDati->ColumnText(0))));
            return;
        }
        if (c < 1 || c > 4)
            return;
        Modificato = true;
        rsDati->MoveTo(row);
        ToggleChannel(*Dati.rsCod, c, TipoMem, [this](uint32_t Cod, int16_t Ch) { return CodChLibero(Cod, Ch); });
        rsDati->RowChanged(row);
        dbgrdDati_AfterUpdate();
    });
    if (!ok)
        rsDati->RowChanged(row);
}

bool frmDatiPalm::CodChLibero(uint32_t Cod, int16_t Ch)
{
    return CodeChannelFree(*Dati.rsRic, Cod, Ch);
}

void frmDatiPalm::dbgrdDati_AfterUpdate()
{
    try {
        Dati.rsRic->Requery();
    } catch (const std::exception &) {
        // Ignored: the look-ups then use the rows as they were.
    }
}

void frmDatiPalm::dbgrdDati_RowColChange(int LastRow, int LastCol)
{
    Q_UNUSED(LastRow);
    if (!MayRun(Handler::GridEvent))
        return;
    lblMessage->setText(QString());
    // The code column can be typed into only until the current cell first leaves it.
    if (LastCol == 5)
        dbgrdDati->SetColumnLocked(5, true);
}

void frmDatiPalm::dbgrdDati_SelChange(int16_t &Cancel)
{
    Q_UNUSED(Cancel);
    if (!MayRun(Handler::GridEvent) || inSelChange_)
        return;
    inSelChange_ = true;
    const int start = dbgrdDati->SelStartCol();
    if (TipoMem == 2 && start >= 1 && dbgrdDati->SelEndCol() == start && start < 5) {
        ColSel = int16_t(start);
    } else {
        dbgrdDati->SetSelStartCol(-1);
        dbgrdDati->SetSelEndCol(-1);
        ColSel = -1;
    }
    inSelChange_ = false;
}

void frmDatiPalm::dbgrdDati_Change()
{
    if (!MayRun(Handler::GridEvent))
        return;
    lblMessage->setText(QString());
    Modificato = true;
}

void frmDatiPalm::dbgrdDati_Error(int16_t DataError, int16_t &Response)
{
    Q_UNUSED(DataError);
    Response = 0;
}

// ---------------------------------------------------------------------------------------------
// Keys and column operations

bool frmDatiPalm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        // The key as it first arrives: at this window's focus widget (or at the window when none
        // of its widgets has the focus), not again as it goes up to the parents.
        QWidget *target = focusWidget() ? focusWidget() : this;
        if (watched == target && isEnabled()) {
            const auto &key = static_cast<const QKeyEvent &>(*event);
            Form_KeyDown(VbKeyCode(key), VbShift(key));
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmDatiPalm::Form_KeyDown(int16_t KeyCode, int16_t Shift)
{
    if (!MayRun(Handler::Action) || Shift != vbCtrlMask || ColSel <= -1)
        return;
    switch (KeyCode) {
    case vbKeyInsert: RiempiColonna(ColSel); break;
    case vbKeyDelete: CancellaColonna(ColSel); break;
    case vbKeyC: CopiaColonna(ColSel); break;
    case vbKeyV:
        if (BufPieno)
            IncollaColonna(ColSel);
        break;
    case vbKeyX: TagliaColonna(ColSel); break;
    default: break;
    }
}

void frmDatiPalm::RiempiColonna(int16_t c)
{
    OperazioneColonna(c, ColumnOp::Fill);
}

void frmDatiPalm::CancellaColonna(int16_t c)
{
    OperazioneColonna(c, ColumnOp::Clear);
}

void frmDatiPalm::CopiaColonna(int16_t c)
{
    OperazioneColonna(c, ColumnOp::Copy);
}

void frmDatiPalm::IncollaColonna(int16_t c)
{
    OperazioneColonna(c, ColumnOp::Paste);
}

void frmDatiPalm::TagliaColonna(int16_t c)
{
    OperazioneColonna(c, ColumnOp::Cut);
}

void frmDatiPalm::OperazioneColonna(int16_t c, ColumnOp op)
{
    const bool copia = op == ColumnOp::Copy || op == ColumnOp::Cut;
    ColumnResult done;
    RunOrReport(this, [&] {
        RunColumnOperation(*Dati.dbCod, c, op, BufCol, done);
        if (done.rows < 1)
            return;
        if (op != ColumnOp::Copy) {
            Modificato = true;
            RileggiCod();
            Dati.rsRic->Requery();
        }
        if (copia)
            BufPieno = true;
    }, [&] {
        // Rows written until the failure stay written (and marked); the clipboard of a copy or cut
        // that did not end holds part of a column and is no longer offered for pasting.
        if (copia)
            BufPieno = false;
        if (done.written > 0) {
            Modificato = true;
            try {
                RileggiCod();
                Dati.rsRic->Requery();
            } catch (const std::exception &) {
            }
        }
    });
}

// ---------------------------------------------------------------------------------------------
// CSV export

void frmDatiPalm::cmdCSV_Click()
{
    if (!MayRun(Handler::Action))
        return;
    RecordsetPtr rs;
    QFile file;
    RunOrReport(this, [&] {
        rs = Dati.dbCod->OpenRecordset(SqlCodiciByLoc, dbOpenSnapshot);
        if (rs->RecordCount() < 1) {
            rs->Close();
            return;
        }
        ComDial.CancelError = false;
        ComDial.Filter = QString::fromLatin1(kFiltroCsv);
        ComDial.FileName = QString();
        ComDial.ShowSave(this);
        const QString path = ComDial.FileName;
        if (path.isEmpty()) {
            rs->Close();
            return;
        }
        const QFileInfo info(path);
        if (info.exists() && !info.isDir()) {
            if (MsgBox(MsgLingua[358] + info.fileName() + MsgLingua[359], MsgButtons::YesNo, MsgIcon::Question,
                       AppTitle(), this)
                == MsgResult::No) {
                rs->Close();
                return;
            }
            QFile old(path);
            if (!old.remove())
                throw std::runtime_error(old.errorString().toStdString());
        }
        QCoreApplication::processEvents();
        file.setFileName(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error(file.errorString().toStdString());

        prgBarMem->setValue(0);
        WriteCsv(*rs, file, [this] { prgBarMem->setValue(prgBarMem->value() + 1); });
        if (!file.flush())
            throw std::runtime_error(file.errorString().toStdString());
        file.close();
        rs->Close();
        MsgBox(MsgLingua[363], MsgButtons::OK, MsgIcon::Information, AppTitle(), this);
    }, [&] {
        // The lines written so far stay in the file.
        if (file.isOpen()) {
            file.flush();
            file.close();
        }
        try {
            if (rs)
                rs->Close();
        } catch (const std::exception &) {
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Dialogs

bool frmDatiPalm::MostraDialogo(DialogFrame *dialog)
{
    const QRect window = frameGeometry();
    const int top = window.top() + TwipsToPx(300);
    // The first placement loads the dialog (its size may change as it loads); then it is centred.
    if (!dialog->Place(window.left(), top))
        return false;
    // Centred by the outer widths. A dialog not yet shown has no frame of its own yet: it gets
    // one as wide as this window's.
    const int dialogWidth =
        dialog->isVisible() ? dialog->frameGeometry().width() : dialog->width() + (window.width() - width());
    const int left = window.left() + (window.width() - dialogWidth) / 2;
    dialog->Place(left, top);
    dialog->show();
    return true;
}

void frmDatiPalm::ApriDialogo(const std::function<DialogFrame *()> &crea, bool svuotaAppunti)
{
    const bool ok = RunOrReport(this, [&] {
        if (!MostraDialogo(crea()))
            return;
        if (svuotaAppunti)
            BufPieno = false;
        setEnabled(false);
    });
    if (!ok)
        setEnabled(true);
}

void frmDatiPalm::cmdAddCod_Click()
{
    if (!MayRun(Handler::Action))
        return;
    ApriDialogo([this] {
        objAddCod = new frmAddCod;
        connect(objAddCod, &DialogFrame::Chiudi, this, &frmDatiPalm::objAddCod_Chiudi);
        objAddCod->MaxCod(MaxCod);
        objAddCod->TipoMem(TipoMem);
        objAddCod->FileName(Dati.FileName);
        objAddCod->IdKey(IdKey);
        objAddCod->Etichetta(Etichetta);
        objAddCod->CodVirtDa(CodVirtDa);
        objAddCod->CodVirtA(CodVirtA);
        return objAddCod.data();
    }, true);
}

void frmDatiPalm::cmdElimCod_Click()
{
    if (!MayRun(Handler::Action))
        return;
    ApriDialogo([this] {
        objElimCod = new frmElimCod;
        connect(objElimCod, &DialogFrame::Chiudi, this, &frmDatiPalm::objElimCod_Chiudi);
        objElimCod->FileName(Dati.FileName);
        objElimCod->MemType(TipoMem);
        return objElimCod.data();
    }, true);
}

void frmDatiPalm::ApriMemCod(int16_t LocMem)
{
    ApriDialogo([this, LocMem] {
        objMemCod = new frmMemCod;
        connect(objMemCod, &DialogFrame::Chiudi, this, &frmDatiPalm::objMemCod_Chiudi);
        objMemCod->TipoMem(TipoMem);
        objMemCod->LocMem(LocMem);
        objMemCod->FileName(Dati.FileName);
        return objMemCod.data();
    }, false);
}

void frmDatiPalm::objAddCod_Chiudi(int16_t Modal)
{
    FineDialogo(Modal, true, true);
}

void frmDatiPalm::objElimCod_Chiudi(int16_t Modal)
{
    FineDialogo(Modal, true, true);
}

void frmDatiPalm::objMemCod_Chiudi(int16_t Modal)
{
    FineDialogo(Modal, false, false);
}

void frmDatiPalm::FineDialogo(int16_t Modal, bool lastThenFirst, bool unloadOnError)
{
    if (!MayRun(Handler::Continue))
        return;
    const bool ok = RunOrReport(this, [&] {
        setEnabled(true);
        if (Modal == 1) {
            Modificato = true;
            RileggiCod();
            Dati.rsRic->Requery();
            if (Dati.rsRic->RecordCount() >= 1) {
                Dati.rsRic->MoveLast();
                if (lastThenFirst)
                    Dati.rsRic->MoveFirst();
            }
        }
    });
    if (!ok && unloadOnError)
        Unload();
}
