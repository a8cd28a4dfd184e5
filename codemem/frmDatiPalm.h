#pragma once

#include "codemem/CodeDatabase.h"
#include "codemem/MpiProtocol.h"
#include "platform/Services.h"

#include <QByteArray>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <cstdint>
#include <memory>

class ISerialControl;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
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
// Handlers added to the window (keys, grid, dialogs) do nothing while Reading() or Saving().
//
// The grid dbgrdDati shows rsCod through the data control rsDati; the grid's current row and
// rsCod's current row follow each other. Cells are not typed into yet (no edit triggers): the
// grid's own handlers (click, selection, typing, column lock, wheel) are wired on top of it.
class frmDatiPalm : public QWidget {
    Q_OBJECT
public:
    explicit frmDatiPalm(Services &services = DefaultServices(), QWidget *parent = nullptr);
    ~frmDatiPalm() override;

    // The port of the memory programming interface; set once before the window is shown.
    void PortaComm(const int16_t &port);

    // Public routines of the window.
    QString CalcLoc(const int16_t &Pos);
    void Byte2Cod(const QByteArray &CodTot, uint32_t &CodTr, int16_t &ChA, int16_t &ChB, int16_t &ChC,
                  int16_t &ChD, int32_t &NumCont, const int16_t &TipoMem);
    QByteArray Cod2Byte(const uint32_t &Num, const int16_t &ChA, const int16_t &ChB, const int16_t &ChC,
                        const int16_t &ChD, const int32_t &NumCont);
    bool ScriviLoc(const int16_t &NumLoc, const uint32_t &NumCod, const QString &tmpChA, const QString &tmpChB,
                   const QString &tmpChC, const QString &tmpChD, const int32_t &NumCont);
    // The LocMem of the first used location (in location order) with no channel enabled, 0 when
    // there is none.
    int16_t CheckPresCH(Database &dbRic);

    // True from the first tick until the read has ended (completed, cancelled or failed).
    bool Reading() const { return reading_; }
    // True once the read has loaded all 1000 locations.
    bool ReadDone() const { return readDone_; }
    // True while a save is sending rows.
    bool Saving() const { return saving_; }

    // Controls.
    QTableView *dbgrdDati = nullptr;
    RecordsetModel *rsDati = nullptr;   // the grid's data control, bound to rsCod after the read
    QProgressBar *prgBarMem = nullptr;
    QPushButton *cmdSalva = nullptr;
    QPushButton *cmdChiudi = nullptr;
    QPushButton *cmdAddCod = nullptr;
    QPushButton *cmdElimCod = nullptr;  // disabled; nothing enables it
    QPushButton *cmdCSV = nullptr;
    QLabel *lblMessage = nullptr;       // red, outside the client area; only ever cleared
    QTimer tmrLoad;
    std::unique_ptr<ISerialControl> MPIComm;

    // Window variables.
    bool Modificato = false;
    QVector<QByteArray> MemLoc;  // image of location n at n - 1
    int16_t TipoMem = 0;
    int16_t MaxCod = 0;
    int32_t IdKey = 0;
    int16_t ColSel = -1;
    bool BufPieno = false;
    // The working copy: FileOrig, FileName, dbCod, rsCod, rsRic, rsCarica.
    CodeDatabase Dati;

    // Grid columns, bound to LocMem, ChA, ChB, ChC, ChD, CodTrasm.
    static constexpr int kGridColumns = 6;

public slots:
    void tmrLoad_Timer();
    void cmdChiudi_Click();
    void cmdSalva_Click();

signals:
    // Raised by the unload, whatever the way out.
    void Chiudi();

protected:
    // Showing the window the first time runs Form_Load first; a failed load shows nothing.
    void setVisible(bool visible) override;
    // The close request: a close box (spontaneous) is Form_QueryUnload; a close started by
    // code, by the owner or by the system passes untouched. Either ends in Form_Unload.
    void closeEvent(QCloseEvent *event) override;

private:
    enum class CloseRequest { None, CloseBox, Other };

    bool Form_Load();
    void ApplicaLingua();
    void AvviaLettura();
    void LeggiMemoria();
    bool LeggiLoc(const int16_t &Pos, QByteArray &Dati);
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

    Services &services_;
    MpiProtocol mpi_;
    int16_t port_ = 0;
    bool loaded_ = false;
    bool reading_ = false;
    bool readDone_ = false;
    bool saving_ = false;
    bool unloading_ = false;
    bool unloaded_ = false;
    CloseRequest closeDuringRead_ = CloseRequest::None;
};
