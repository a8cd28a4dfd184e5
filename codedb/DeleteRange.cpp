/*
 * Deletes a range of locations from table Codici by walking the recordset from the row of LocIn.
 * Compatta removes the rows and renumbers the rest; Svuota blanks them and then trims the empty
 * tail. Both count what they did into one DeleteOutcome and report phases and steps through
 * Avanzamento, which skips an empty callback. LastLocation and RangeHoldsVirtualCodes are the
 * look-ups that check a range before it is deleted.
 */
#include "codedb/DeleteRange.h"

#include "codedb/CodeDatabase.h"
#include "codedb/CodeRows.h"
#include "database/Dao.h"

namespace {

int32_t LocMemCorrente(Recordset &rs)
{
    // A Null LocMem reads as 0.
    return rs.Fields("LocMem").Value().toInt();
}

// A value of NomeUte, CogUte or Note after blanking: "*" before the old value, 15 characters.
QString Asterisco(const QVariant &old)
{
    const QString v = old.isNull() ? QString() : old.toString();
    // "Rossi" becomes "*Rossi"; a value of 15 characters loses its last one.
    return (QStringLiteral("*") + v).left(15);
}

struct Avanzamento {
    // A reference, so the progress given to DeleteRange must outlive the walk.
    const RangeProgress &p;
    void Fase(long n) const
    {
        if (p.phase)
            p.phase(n);
    }
    void Passo() const
    {
        if (p.step)
            p.step();
    }
};

void Compatta(Recordset &rsCod, int32_t LocIn, int32_t LocFine, const Avanzamento &bar, DeleteOutcome &out)
{
    // Removal of the range.
    bar.Fase(long(LocFine) - LocIn + 1);
    while (!rsCod.Eof() && LocMemCorrente(rsCod) <= LocFine) {
        rsCod.Delete();
        ++out.removed;
        rsCod.MoveNext();
        bar.Passo();
    }
    if (rsCod.RecordCount() == 0)
        return;
    // Renumbering: the row at position p (from 1) gets LocMem p; a row already numbered so is
    // not written.
    bar.Fase(rsCod.RecordCount());
    rsCod.MoveFirst();
    while (!rsCod.Eof()) {
        // AbsolutePosition counts from 0. With rows 1 to 10 and 3 to 5 removed, the row of LocMem
        // 6 is at position 3 and gets 3; rows 1 and 2 are not written, and 5 rows are renumbered.
        const long p = rsCod.AbsolutePosition() + 1;
        if (LocMemCorrente(rsCod) != p) {
            rsCod.Edit();
            rsCod.Fields("LocMem") = qlonglong(p);
            rsCod.Fields("DaAggior") = true;
            rsCod.Update();
            ++out.renumbered;
        }
        rsCod.MoveNext();
        bar.Passo();
    }
}

void Svuota(Recordset &rsCod, int32_t LocIn, int32_t LocFine, const Avanzamento &bar, DeleteOutcome &out)
{
    // Emptying of the range: LocMem and CodVirt stay.
    bar.Fase(long(LocFine) - LocIn + 1);
    while (!rsCod.Eof() && LocMemCorrente(rsCod) <= LocFine) {
        rsCod.Edit();
        rsCod.Fields("ChA") = QStringLiteral("");
        rsCod.Fields("ChB") = QStringLiteral("");
        rsCod.Fields("ChC") = QStringLiteral("");
        rsCod.Fields("ChD") = QStringLiteral("");
        rsCod.Fields("CodTrasm") = QString::fromLatin1(CodVuoto);
        rsCod.Fields("CodiceCHG") = QStringLiteral("");
        rsCod.Fields("CHG") = QStringLiteral("");
        rsCod.Fields("NomeUte") = Asterisco(rsCod.Fields("NomeUte").Value());
        rsCod.Fields("CogUte") = Asterisco(rsCod.Fields("CogUte").Value());
        rsCod.Fields("Note") = Asterisco(rsCod.Fields("Note").Value());
        rsCod.Fields("Contatore") = 0;
        rsCod.Fields("DaAggior") = true;
        rsCod.Update();
        ++out.emptied;
        rsCod.MoveNext();
        bar.Passo();
    }
    // Trimming: the empty rows after the last row that holds a code go.
    rsCod.MoveLast();
    while (rsCod.Fields("CodTrasm").Value().toString() == QLatin1String(CodVuoto)) {
        rsCod.Delete();
        ++out.removed;
        // Stops when no row is left for MoveLast.
        if (rsCod.RecordCount() == 0)
            break;
        rsCod.MoveLast();
    }
}

} // namespace

std::optional<QString> LastLocation(Recordset &rs)
{
    if (rs.RecordCount() < 1)
        return std::nullopt;
    rs.MoveLast();
    const QString last = rs.Fields("LocMem").Value().toString();
    rs.MoveFirst();
    return last;
}

bool RangeHoldsVirtualCodes(Database &dbCod, int32_t LocIn, int32_t LocFine)
{
    RecordsetPtr virt = dbCod.OpenRecordset(QStringLiteral("SELECT * FROM Codici WHERE CodVirt='X' AND LocMem>=")
                                                + QString::number(LocIn) + QStringLiteral(" AND LocMem<=")
                                                + QString::number(LocFine),
                                            dbOpenSnapshot);
    const bool virtuali = virt->RecordCount() > 0;
    virt->Close();
    return virtuali;
}

DeleteWay WayOfDeleting(int16_t MemType, bool compress)
{
    // || binds tighter than ?:, so the test is (MemType == 3 || compress).
    return MemType == 3 || compress ? DeleteWay::Compact : DeleteWay::Blank;
}

DeleteOutcome DeleteRange(Recordset &rsCod, int32_t LocIn, int32_t LocFine, DeleteWay way, const RangeProgress &progress)
{
    if (!FindLocation(rsCod, LocIn))
        throw DaoError(daoErrNoCurrentRecord, QStringLiteral("No current record."));
    DeleteOutcome out;
    const Avanzamento bar{progress};
    if (way == DeleteWay::Compact)
        Compatta(rsCod, LocIn, LocFine, bar, out);
    else
        Svuota(rsCod, LocIn, LocFine, bar, out);
    return out;
}
