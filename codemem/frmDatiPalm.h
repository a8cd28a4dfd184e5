#pragma once

#include "codedb/CodeDatabase.h"
#include "codedb/CodeTable.h"
#include "controls/CommonDialog.h"
#include "protocol/MpiProtocol.h"
#include "serial/Services.h"

#include <QByteArray>
#include <QPointer>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class DataGrid;
class DialogFrame;
class frmAddCod;
class frmElimCod;
class frmMemCod;

class ISerialControl;
class QLabel;
class QProgressBar;
class QPushButton;
class RecordsetModel;

// The code-memory window: reads the 1000 locations of a receiver's code memory through the
// memory programming interface into a working copy of the code database, shows them in the
// grid, and writes the changed locations that hold a code back to the memory on Save.
//
// Life cycle: created by the main window, given the port (PortaComm), shown. Showing it the
// first time runs Form_Load (port open, captions, one-shot timer); the first tick reads the
// memory. Every way out ends in the unload, which raises Chiudi exactly once; the window then
// deletes itself.
//
// While the read runs, the window's own actions are held off: its buttons and the grid take no
// input (so no column is selected and ColSel stays -1), and a close request (close box, or a
// close started by code) is not carried out at once but stops the read after the location in
// hand; a close box then deletes the working copy and closes the window without a question
// (nothing has been changed yet), a close started by code leaves the copy for the next opening.
// While a save sends rows the whole window is disabled and every close request is refused.
// Which handler may run in which part of this life is decided in one place, MayRun: Save, the
// export, the dialogs, the cell action and the column keys only once the read is done and while
// no save runs; the grid's notifications and the wheel not while the read or a save runs.
//
// The grid dbgrdDati shows rsCod through the data control rsDati, which the read binds to rsCod
// as soon as it has opened the working copy, before the first location is read; the grid's
// current row and rsCod's current row follow each other.
//
// Grid: a single click on a cell is the cell action (a channel cell of a location with a code
// switches the channel and marks the row for the save; any cell of an empty location opens the
// memorise dialog for that location). Typing into a cell (a key with text, or F2) edits it; the
// row is stored when the editor closes, and marked for the save when the text typed changed it.
// The location column cannot be typed into. Selecting exactly one whole channel column (by its
// header) gives ColSel 1 to 4 for the column operations (Ctrl+Insert fill, Ctrl+Delete clear,
// Ctrl+C copy, Ctrl+V paste, Ctrl+X cut), which the window sees before the control that has the
// focus (key preview). While the grid has the focus its wheel is hooked: each wheel message
// scrolls the view by one row; the grid does not scroll on the wheel by itself.
//
// Dialogs (add codes, delete codes, memorise a code) are modeless windows of their own; while
// one is open this window is disabled and takes no input, not even its close box.
class frmDatiPalm : public QWidget {
    Q_OBJECT
public:
    explicit frmDatiPalm(Services &services = DefaultServices(), QWidget *parent = nullptr);
    ~frmDatiPalm() override;

    // The port of the memory programming interface; set once before the window is shown.
    void PortaComm(int16_t port);

    // Public routines of the window.
    QString CalcLoc(int16_t Pos);
    void Byte2Cod(const QByteArray &CodTot, uint32_t &CodTr, int16_t &ChA, int16_t &ChB, int16_t &ChC,
                  int16_t &ChD, int32_t &NumCont, int16_t TipoMem);
    QByteArray Cod2Byte(uint32_t Num, int16_t ChA, int16_t ChB, int16_t ChC, int16_t ChD, int32_t NumCont);
    bool ScriviLoc(int16_t NumLoc, uint32_t NumCod, const QString &tmpChA, const QString &tmpChB,
                   const QString &tmpChC, const QString &tmpChD, int32_t NumCont);
    // The LocMem of the first used location (in location order) with no channel enabled, 0 when
    // there is none.
    int16_t CheckPresCH(Database &dbRic);

    // Scrolls the grid's view by one row per wheel message: towards location 1 for a positive
    // rotation, towards the last location for a negative one, nothing for 0. Called by name by the
    // wheel hook; GRD, MouseKeys, Xpos and Ypos are not used.
    Q_INVOKABLE void MouseWheel(QWidget *&GRD, int MouseKeys, int Rotation, int Xpos, int Ypos);

signals:
    // Raised by the unload, whatever the way out.
    void Chiudi();

protected:
    // Showing the window the first time runs Form_Load first; a failed load shows nothing.
    void setVisible(bool visible) override;
    // The close request: a close box (spontaneous) is Form_QueryUnload; a close started by
    // code, by the owner or by the system passes untouched. Either ends in Form_Unload.
    void closeEvent(QCloseEvent *event) override;
    // Key preview.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend struct frmDatiPalmTestAccess; // the tests' way in (tests/support/frmDatiPalmTestAccess.h)

    // True from the end of a read that loaded all 1000 locations until the window unloads.
    bool ReadDone() const { return state_ == State::Ready || state_ == State::Saving; }

    // Controls (named after themselves).
    DataGrid *dbgrdDati = nullptr;
    RecordsetModel *rsDati = nullptr;   // the grid's data control, bound to rsCod when the read opens the copy
    QProgressBar *prgBarMem = nullptr;
    QPushButton *cmdSalva = nullptr;
    QPushButton *cmdChiudi = nullptr;
    QPushButton *cmdAddCod = nullptr;
    QPushButton *cmdElimCod = nullptr;  // disabled; nothing enables it
    QPushButton *cmdCSV = nullptr;
    QLabel *lblMessage = nullptr;       // red, outside the client area; only ever cleared
    CommonDialog ComDial;               // the save-file dialog of the CSV export
    QTimer tmrLoad;
    std::unique_ptr<ISerialControl> MPIComm;

    // Window variables.
    bool Modificato = false;
    QVector<QByteArray> MemLoc;  // image of location n at n - 1
    int16_t TipoMem = 0;
    int16_t MaxCod = 0;
    int32_t IdKey = 0;
    int16_t ColSel = -1;                // the selected channel column 1 to 4, -1 for none
    // The column clipboard: the channel value of the n-th row (location order) at n - 1; one
    // character each. BufPieno: it holds a copied column.
    static constexpr int kBufCol = 1000;
    QVector<QString> BufCol;
    bool BufPieno = false;
    // Handed to the add dialog; never assigned in this window.
    QString Etichetta;
    int32_t CodVirtDa = 0;
    int32_t CodVirtA = 0;
    // The dialog last opened of each kind (empty once it has been released).
    QPointer<frmAddCod> objAddCod;
    QPointer<frmElimCod> objElimCod;
    QPointer<frmMemCod> objMemCod;
    // The working copy: FileOrig, FileName, dbCod, rsCod, rsRic, rsCarica.
    CodeDatabase Dati;

    // Grid columns, bound to LocMem, ChA, ChB, ChC, ChD, CodTrasm.
    static constexpr int kGridColumns = 6;

    // Handlers, connected by the window itself.
    void tmrLoad_Timer();
    void cmdChiudi_Click();
    void cmdSalva_Click();
    void cmdCSV_Click();
    void cmdAddCod_Click();
    void cmdElimCod_Click();

    // Grid events.
    void dbgrdDati_GotFocus();
    void dbgrdDati_LostFocus();
    void dbgrdDati_Click();
    void dbgrdDati_AfterUpdate();
    void dbgrdDati_RowColChange(int LastRow, int LastCol);
    void dbgrdDati_SelChange(int16_t &Cancel);
    void dbgrdDati_Change();
    void dbgrdDati_Error(int16_t DataError, int16_t &Response);

    // The window's key-down handler (it sees each key before the control that has the focus).
    // KeyCode as the classic key codes (Insert 45, Delete 46, letters 65 to 90); Shift: 1 Shift,
    // 2 Ctrl, 4 Alt. The key then goes on to the control that has the focus.
    void Form_KeyDown(int16_t KeyCode, int16_t Shift);

    // Dialog events.
    void objAddCod_Chiudi(int16_t Modal);
    void objElimCod_Chiudi(int16_t Modal);
    void objMemCod_Chiudi(int16_t Modal);

    // The window's life, one state at a time; MayRun tells each handler whether it may run now.
    enum class State {
        Created,    // not shown yet
        Loaded,     // shown, the read not started yet (or failed, its message up before the unload)
        Reading,    // the read runs; it lets window events run between locations
        Ready,      // the 1000 locations are in the table: the user edits, saves, exports
        Saving,     // a save sends rows; the window is disabled
        Unloading,  // an unload from code has begun
        Unloaded,   // Chiudi raised
    };
    // The window's handlers, grouped by the states in which they run.
    enum class Handler {
        Action,     // Save, the export, the dialogs, the cell action, the column keys: Ready only
        Cancel,     // the Cancel button: also before the read, not while the read or a save runs
        GridEvent,  // the grid's notifications and the wheel: not while the read or a save runs
        Continue,   // the start of the read and the end of a dialog: until the window unloads
    };
    bool MayRun(Handler handler) const;

    enum class CloseRequest { None, CloseBox, Other };

    bool Form_Load();
    void ApplicaLingua();
    void AvviaLettura();
    void LeggiMemoria();
    // The two passes of the read and the steps after them; false when the read ended before
    // (cancelled, or stopped by a close request), the window then unloading.
    bool CaricaLocazioni();
    bool LeggiLoc(int16_t Pos, QByteArray &Dati);
    void LetturaAnnullata();
    void ScritturaAnnullata();
    // Close box: false when the user keeps the window.
    bool Form_QueryUnload();
    void Form_Unload();
    // Unloads the window from code (no question).
    void Unload();
    // The read stopped by a close request made while it ran.
    void StopReadForClose();
    void SetActionsEnabled(bool enabled);
    void ShowCurrentRow(int row);

    // Grid.
    // Memory type 1: true when rsRic holds no row with the code Cod whose channel Ch is on.
    bool CodChLibero(uint32_t Cod, int16_t Ch);
    // Requeries rsCod and lets the grid take its rows (first row current); a selected channel
    // column stays selected.
    void RileggiCod();

    // Column operations on the channel column c (1 to 4).
    void RiempiColonna(int16_t c);
    void CancellaColonna(int16_t c);
    void CopiaColonna(int16_t c);
    void IncollaColonna(int16_t c);
    void TagliaColonna(int16_t c);
    // The operation on the table (CodeTable.h), then the window's part: the unsaved-change flag,
    // the requeries and the clipboard's state.
    void OperazioneColonna(int16_t c, ColumnOp op);

    // Dialogs.
    void ApriMemCod(int16_t LocMem);
    // The one way to open a dialog: `crea` makes it (new, its Chiudi connected, its properties
    // set); it is placed and shown, then this window is disabled until the dialog ends, and with
    // `svuotaAppunti` the column clipboard is no longer offered for pasting. An error is shown
    // and leaves this window enabled.
    void ApriDialogo(const std::function<DialogFrame *()> &crea, bool svuotaAppunti);
    // Places a new dialog (which loads it) 300 twips below this window's top edge, centred on
    // this window, and shows it; false when the dialog ended during its load.
    bool MostraDialogo(DialogFrame *dialog);
    // Chiudi of a dialog: `lastThenFirst` moves rsRic back to its first row; `unloadOnError`
    // unloads the window after an error.
    void FineDialogo(int16_t Modal, bool lastThenFirst, bool unloadOnError);

    Services &services_;
    MpiProtocol mpi_;
    int16_t port_ = 0;
    State state_ = State::Created;
    CloseRequest closeDuringRead_ = CloseRequest::None;
    bool inSelChange_ = false;
    int gridColumn_ = 0;          // the grid's current column, kept across a requery
    QMetaObject::Connection focusWatch_;
};
