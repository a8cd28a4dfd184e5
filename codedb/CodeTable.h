#pragma once

// The rules of table Codici in the working copy of the code-memory window, apart from the window:
// the rows of the read, the channel check and the rows that the save sends, the cell action on a
// channel, and the channel-column operations. Each rule works on the database or recordset it is
// given and tells what it did; the window reads its controls, calls the rule, shows progress and
// messages, and lets events run between the rows where it does so.

#include "codedb/CodeDatabase.h"
#include "codedb/CodeRows.h"

#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>

// ---------------------------------------------------------------------------------------------
// Read

// One location as the read decoded it.
struct ReadLocation {
    int16_t LocMem = 0;
    uint32_t code = 0;  // smaller than 1: no code
    bool ChA = false, ChB = false, ChC = false, ChD = false;
    int32_t Contatore = 0;
};

// Appends the row of `loc` through `rs` (the read's rsCarica) and stores it: LocMem; CodVirt " ";
// CodTrasm the code in decimal digits, or CodVuoto for a code smaller than 1 (a location whose
// code bytes are all zero thus reads as empty but keeps its channels and counter); ChA to ChD
// "X" for an enabled channel, else " "; Contatore; DaAggior False.
void AppendLocation(Recordset &rs, const ReadLocation &loc);

// ---------------------------------------------------------------------------------------------
// Save

// The LocMem of the first location, in location order, that holds a code (CodTrasm is not
// CodVuoto) and has none of ChA to ChD equal to "X" (a channel that is empty or " " is not
// enabled); 0 when there is none. Reads `db` through a snapshot of its own, closed in every case.
int16_t FirstLocationWithoutChannel(Database &db);

// Closes rsRic of `dati` and reopens it as a dynaset in location order, the rows that the save
// walks (rsRic stays so afterwards); returns its row count, with its first row current.
long OpenRowsToSave(CodeDatabase &dati);

// A location as the save stores it.
struct StoredLocation {
    int16_t LocMem = 0;
    uint32_t code = 0;
    QString ChA, ChB, ChC, ChD;
    int32_t Contatore = 0;
};

// What the save's walk did with the rows.
struct SaveResult {
    long sent = 0;          // rows stored
    long unchanged = 0;     // left out: DaAggior is not True
    long noCode = 0;        // left out: changed, but no code (an empty location, or one blanked)
    bool stopped = false;   // `store` stopped the walk; the rows after that one were not walked
};

// The save's walk over `rs` from its first row, in its order. A row is sent when DaAggior is True
// and the numeric value of CodTrasm (the number its text begins with: 0 for CodVuoto) is above 0:
// `store` gets LocMem as a 16-bit integer, that value rounded to a whole number (halves to the
// even one), the texts of ChA to ChD (Null as the empty text) and Contatore as a 32-bit integer.
// When `store` returns false the walk stops at once, at that row. `afterRow` is called after
// each row walked, sent or not, but not after the row at which the walk stopped.
//
// No row is written: every row keeps DaAggior, so a walk that stops or fails leaves every
// changed row to be sent again. A value that cannot be converted at a row to be sent (a Null or
// a value out of range in LocMem or Contatore; a code of 4294967295, which the memory reads back
// as an empty location, or one that does not fit the four code bytes: "Overflow") raises the
// error at that row; the rows before it have been stored.
SaveResult SendChangedRows(Recordset &rs, const std::function<bool(const StoredLocation &)> &store,
                           const std::function<void()> &afterRow = {});

// ---------------------------------------------------------------------------------------------
// Grid

// True when `rs` (rsRic, the look-up by code) holds no row whose CodTrasm is `code` in decimal
// digits and whose channel `c` (1 to 4: ChA to ChD) is "X"; true for any other c. Moves `rs` to
// the row found.
bool CodeChannelFree(Recordset &rs, uint32_t code, int c);

// What a click on a channel cell did.
enum class ChannelClick { SwitchedOn, SwitchedOff, Refused };

// The cell action on channel `c` (1 to 4: ChA to ChD) of the current row of `rs` (rsCod), a row
// that holds a code: "X" becomes " ", any other value (" ", the empty text) becomes "X". With
// memory type 1 (one location per transmitter and channel) a channel goes on only in a row that
// has none on, and only when `codeChannelFree`(the row's code rounded to a whole number, c) is
// true; otherwise the channel keeps its value (Refused). In every case the row is marked for the
// save (DaAggior True), in the same update as the channel. After an error the edit is cancelled,
// so the row keeps what was stored, and the error goes through.
ChannelClick ToggleChannel(Recordset &rs, int c, int16_t memType,
                           const std::function<bool(uint32_t code, int16_t c)> &codeChannelFree);

// ---------------------------------------------------------------------------------------------
// Channel-column operations

enum class ColumnOp {
    Fill,   // "X" at every location that holds a code (CodTrasm is not CodVuoto)
    Clear,  // " " at every location
    Copy,   // the column into the clipboard; no row written
    Paste,  // the clipboard into the column, at every location
    Cut,    // Copy, then " " at every location
};

// How far a column operation got.
struct ColumnResult {
    long rows = 0;     // rows walked; 0: the table holds no row, or c is not 1 to 4, nothing done
    long written = 0;  // rows written, each marked DaAggior True
};

// The operation `op` on channel column `c` (1 to 4: the field at ordinal c of SqlCodiciByLoc,
// ChA to ChD) of every row of table Codici in `db`, in location order, through a recordset of
// its own (a snapshot for Copy, a dynaset otherwise) that is closed at the end and after an
// error. Writing a value writes the channel and DaAggior True in one update. The clipboard holds
// the channel of the n-th row at n - 1, one character each: Copy and Cut put there the first
// character of the channel's text (" " for the empty text), Paste writes it back location by
// location. The clipboard's size bounds the rows: a row beyond it raises "Subscript out of
// range". An error ends the operation at its row; the rows written until then stay written, and
// `result` tells how far it got.
void RunColumnOperation(Database &db, int c, ColumnOp op, QVector<QString> &clipboard, ColumnResult &result);
