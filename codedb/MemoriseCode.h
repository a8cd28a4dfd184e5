#pragma once

// The rule of the memorise-code action over table Codici: one transmitter code, with its
// channels, stored at one location.

#include "codedb/CodeRows.h"

#include <QString>

#include <cstdint>

class Recordset;

// What storing a code did.
enum class MemoriseOutcome {
    Stored,          // the location's row holds the code now
    TableEmpty,      // the table has no row: nothing to store into, nothing written
    NoChannel,       // memory type 1 with no channel: nothing to look up, nothing written
    AlreadyStored,   // CheckPres found the code: nothing written
    NoSuchLocation,  // no row has LocMem `LocMem`: nothing written
};

// Stores `code` with the channels `Ch` at location `LocMem`. `rsCod`: table Codici in location
// order, the one written; `rsRic`: the table as CheckPres is to see it (the dialog's snapshot at
// its load). In this order: a table without rows, then (memory type 1) no channel "X", then a code
// that CheckPres finds, then a location without a row end it with nothing written. Otherwise the
// location's row gets ChA to ChD, CodTrasm = the code exactly as given and DaAggior True, and
// keeps every other field; it is written whatever it held. Errors of the engine go through as
// DaoError.
MemoriseOutcome MemoriseCode(Recordset &rsCod, Recordset &rsRic, int32_t LocMem, const QString &code,
                             const ChannelFlags &Ch, int16_t TipoMem);
