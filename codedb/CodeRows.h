#pragma once

// What the rules of the code-editing dialogs share about the code rows of table Codici: the
// channel flags, the look-up of a location's row, the test whether a code is stored yet, and the
// writing of a code into a row.

#include <QString>

#include <array>
#include <cstdint>

class Recordset;

// The four channel flags of a code row, A to D: "X" for a channel enabled, " " (one blank) for
// one not.
using ChannelFlags = std::array<QString, 4>;
// The flags of the channels ticked in `ticked`, A to D.
ChannelFlags FlagsOf(const std::array<bool, 4> &ticked);

// Moves `rs` (table Codici) to its first row of location `loc`; false when there is none (the
// current row then stays).
bool FindLocation(Recordset &rs, int32_t loc);

// Is the code not stored yet, so that it may be stored? Searches `rsRic`, a recordset on table
// Codici (the dialogs pass their snapshot of the table as it stood at their load):
// - memory types 2 and 3: true when no row has this CodTrasm;
// - memory type 1: for each flag that is "X", in the order A to D, a search for this CodTrasm
//   with that channel "X"; the last search made gives the answer, and with no flag "X" the
//   answer is false;
// - other memory types: false, without a search.
// The code is compared as the text it is ("0123" is not "123"), also when it holds quotes. The
// searches move rsRic's current row. Errors of the engine go through as DaoError.
bool CheckPres(Recordset &rsRic, const QString &Cod, const ChannelFlags &Ch, int16_t TipoMem);

// Writes into the edit buffer of `rs` (table Codici, during AddNew or Edit) a code's fields:
// ChA to ChD from `Ch`, CodTrasm = `CodTrasm` and DaAggior True.
void WriteCodeFields(Recordset &rs, const QString &CodTrasm, const ChannelFlags &Ch);
