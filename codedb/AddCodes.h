#pragma once

// The rules of the add-codes action over table Codici and the virtual-code key file: the counts
// taken when the dialog loads, the list of entries to add (consecutive transmitter codes and
// codes taken from the key file's pool), and the writing of the list into the empty locations
// and then into new rows after the last one.
//
// Nothing is undone: there is no transaction. Each row is stored when it is written, so when an
// error of the engine stops a rule part-way, the rows written and the pool codes marked taken
// until then stay so; the error goes through to the caller.

#include "codedb/CodeRows.h"
#include "database/Dao.h"

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

// The counts of the table that the add dialog takes at its load.
struct LocationCounts {
    int32_t ProxLoc = 1;    // LocMem for the first appended row: the last row's LocMem + 1, 1 when empty
    int32_t NumCodMem = 0;  // rows whose CodTrasm is not the text of an empty location
};
// Counts the rows of `rsCod` (table Codici in location order). Moves its current row: to the
// last row, then to the first, then to each empty location in turn.
LocationCounts CountLocations(Recordset &rsCod);

// The virtual-code key file of the data folder `dataFolder`, opened shared and read-write with
// the password.
DatabasePtr OpenKeyFile(const QString &dataFolder);
// The key file's available codes (Stato "0"), lowest Codice first, as a dynaset.
RecordsetPtr OpenAvailableCodes(Database &dbVirt);
// How many codes `rsVirt` holds; moves to its last row when it holds any.
int32_t CountAvailable(Recordset &rsVirt);

// An entry to add.
struct CodNuovo {
    int32_t Cod = 0;     // transmitter code
    ChannelFlags Ch;     // channels A to D, "X" or " "
    QString CodVirt;     // "X": taken from the virtual-code pool; the empty text otherwise
};

// The list of entries to add, as one OK action builds it.
struct CodeList {
    QList<CodNuovo> CodNuovi;  // NumCodNuovi = its size
    // Memory type 1: the list reached its bound of 300 entries while requested codes were still
    // to come (those are left out).
    bool truncated = false;
};

// What the list building reports while it runs; either may be empty.
struct ListSteps {
    std::function<void()> transmitter;  // after each transmitter's entries
    // After each virtual code's entries (a window lets its pending events run here).
    std::function<void()> virtualCode;
};

// Builds the list for NumTrasm transmitters with the codes CodPart, CodPart + 1, ... and
// NumCodVirt codes taken from `rsVirt` from its first row on, each pool row taken getting Stato
// "L" at once (it stays taken whatever becomes of its entry). `ticked`: the channels A to D
// chosen.
// - Memory type 1: one entry per code and ticked channel (the channels in the order A to D, each
//   entry with "X" in its channel only); after a transmitter whose entries bring the list to 300
//   entries or more no further code is taken, and a virtual code's entries stop at once when the
//   list reaches 300 entries (so at most 303 entries).
// - Other memory types: one entry per code with the ticked channels.
// The list holds at most 1000 entries: a further one is an error ("Subscript out of range"),
// raised before its pool row is marked. NumCodVirt above 0 with no `rsVirt` is an error too.
CodeList BuildCodeList(int16_t TipoMem, int16_t NumTrasm, int32_t CodPart, int16_t NumCodVirt,
                       const std::array<bool, 4> &ticked, Recordset *rsVirt, const ListSteps &steps = {});

// What the writing did.
struct WriteOutcome {
    int reused = 0;           // entries written into empty locations
    int appended = 0;         // entries written as new rows
    QList<int32_t> skipped;   // codes of the entries skipped as already stored, in list order
    // Entries not written because the table reached MaxCod rows; they are the last of the list.
    int leftOut = 0;
    bool CapacityReached() const { return leftOut > 0; }
};

// Writes the list into table Codici. `rsCod`: the table in location order, `rsRic`: the table as
// it stood when the counts were taken (CheckPres looks there, so entries of this list are not
// seen as stored). Each entry that CheckPres lets through gets ChA to ChD, CodVirt, CodTrasm (its
// code in plain decimal digits) and DaAggior True; other fields keep their values on a reused
// row and get the table's defaults on a new one.
// - Pass 1, only when the table holds a row: each entry in turn goes into the empty location with
//   the lowest LocMem; when none is left, pass 2 goes on from that entry.
// - Pass 2: new rows at ProxLoc, ProxLoc + 1, ...; a counter that starts at the number of rows
//   + 1 and advances with each entry handled, written or skipped, stops the writing once it is
//   above MaxCod.
// `step` is called after each entry handled, written or skipped.
WriteOutcome WriteCodeList(Recordset &rsCod, Recordset &rsRic, const QList<CodNuovo> &CodNuovi, int32_t ProxLoc,
                           int16_t MaxCod, int16_t TipoMem, const std::function<void()> &step = {});
