#pragma once

// The rules of the delete-range action over table Codici: the look-ups that check a range (with
// FindLocation, CodeRows.h), and the two ways of deleting it, blanking and compaction.
//
// Nothing is undone: there is no transaction. Each row is stored when it is deleted or updated,
// so when an error of the engine stops a rule part-way, the rows handled until then stay deleted
// or changed; the error goes through to the caller.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class Database;
class Recordset;

// The LocMem of the last row of `rs` (table Codici in location order) as its text, or nothing
// when the table has no row. Moves to the last row and back to the first.
std::optional<QString> LastLocation(Recordset &rs);

// Does a row of the locations LocIn to LocFine of table Codici in `dbCod` hold a code taken from
// the virtual-code pool (CodVirt "X")? Looks through a snapshot of its own.
bool RangeHoldsVirtualCodes(Database &dbCod, int32_t LocIn, int32_t LocFine);

// The two ways of deleting a range.
enum class DeleteWay {
    // Every row of the range stays where it is and is emptied; afterwards the empty rows at the
    // end of the table are removed.
    Blank,
    // The rows of the range are removed and every later row moves down, so that the locations
    // stay numbered 1, 2, 3 and so on.
    Compact,
};
// The way of the delete dialog: memory type 3 (installer numbers) always compacts; any other
// memory type compacts when "Compress" is chosen.
DeleteWay WayOfDeleting(int16_t MemType, bool compress);

// What deleting a range did.
struct DeleteOutcome {
    int emptied = 0;     // rows of the range blanked
    int removed = 0;     // rows deleted: those of the range (Compact) or the empty tail (Blank)
    int renumbered = 0;  // rows given a new LocMem (Compact)
};

// What a rule reports while it runs, for a window to show; either may be empty.
struct RangeProgress {
    std::function<void(long steps)> phase;  // a phase of `steps` steps begins
    std::function<void()> step;             // after each row that a phase visits
};

// Deletes the locations LocIn to LocFine from `rsCod` (table Codici in location order), from
// the row of LocIn on (DaoError "No current record." when there is none) as long as rows with a
// LocMem not above LocFine follow.
// - Blank, in one phase of LocFine - LocIn + 1 steps: each row of the range gets ChA to ChD,
//   CodiceCHG and CHG the empty text, CodTrasm "---------", NomeUte, CogUte and Note the first 15
//   characters of "*" followed by the old value, Contatore 0 and DaAggior True (LocMem and
//   CodVirt stay). Then the last row of the table is removed as long as it is empty, with no
//   progress shown, until a row that holds something else or no row is left.
// - Compact, in two phases: the rows of the range are removed (LocFine - LocIn + 1 steps); then,
//   when rows are left, the row at position p (from 1) among them gets LocMem p and DaAggior True
//   unless its LocMem already is p (one step per row left).
DeleteOutcome DeleteRange(Recordset &rsCod, int32_t LocIn, int32_t LocFine, DeleteWay way,
                          const RangeProgress &progress = {});
