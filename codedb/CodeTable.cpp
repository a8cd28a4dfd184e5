#include "codedb/CodeTable.h"

#include "numeric/NumericText.h"

#include <stdexcept>

namespace {

const char *const kChannels[4] = {"ChA", "ChB", "ChC", "ChD"};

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

// The code that the numeric value of a code text stands for, as the save stores it and the look-up
// of memory type 1 seeks it: the value rounded to a whole number (halves to the even one). The
// four code bytes hold 0 to 4294967295, but all four set (4294967295) mark an empty location,
// which the memory would read back as no code at all.
// A value that does not fit them as a code cannot be stored as it is and raises "Overflow", so a
// code is never sent cut to fewer bits nor stored as an empty location.
uint32_t CodeForStore(double value)
{
    return static_cast<uint32_t>(RoundChecked(value, 0.0, 4294967294.0));
}

// The numeric value of the row's code: the number that CodTrasm begins with, 0 for CodVuoto.
double CodeValue(Recordset &rs)
{
    return Val(Text(rs.Fields("CodTrasm").Value()));
}

// True when one of ChA to ChD of the current row is "X".
bool AnyChannel(Recordset &rs)
{
    for (const char *ch : kChannels) {
        if (Text(rs.Fields(ch).Value()) == QLatin1String("X"))
            return true;
    }
    return false;
}

// Closes a recordset of a rule's own when the rule ends, also when it fails.
struct ClosedAtEnd {
    Recordset &rs;
    ~ClosedAtEnd()
    {
        try {
            rs.Close();
        } catch (const std::exception &) {
        }
    }
};

} // namespace

void AppendLocation(Recordset &rs, const ReadLocation &loc)
{
    auto channel = [](bool on) { return on ? "X" : " "; };
    rs.AddNew();
    rs.Fields("LocMem") = loc.LocMem;
    rs.Fields("CodVirt") = " ";
    rs.Fields("CodTrasm") = loc.code < 1 ? QString(CodVuoto) : QString::number(loc.code);
    rs.Fields("ChA") = channel(loc.ChA);
    rs.Fields("ChB") = channel(loc.ChB);
    rs.Fields("ChC") = channel(loc.ChC);
    rs.Fields("ChD") = channel(loc.ChD);
    rs.Fields("Contatore") = loc.Contatore;
    rs.Fields("DaAggior") = false;
    rs.Update();
}

int16_t FirstLocationWithoutChannel(Database &db)
{
    RecordsetPtr rs = db.OpenRecordset(
        QStringLiteral("SELECT * FROM Codici WHERE CodTrasm<>'") + CodVuoto + QStringLiteral("' ORDER BY LocMem"),
        dbOpenSnapshot);
    const ClosedAtEnd closed{*rs};
    if (rs->RecordCount() < 1)
        return 0;
    for (rs->MoveFirst(); !rs->Eof(); rs->MoveNext()) {
        if (!AnyChannel(*rs))
            return CIntChecked(Number(rs->Fields("LocMem").Value()));
    }
    return 0;
}

long OpenRowsToSave(CodeDatabase &dati)
{
    dati.rsRic->Close();
    dati.rsRic = dati.dbCod->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
    Recordset &rs = *dati.rsRic;
    const long count = rs.RecordCount();
    if (count > 0) {
        rs.MoveLast();
        rs.MoveFirst();
    }
    return count;
}

SaveResult SendChangedRows(Recordset &rs, const std::function<bool(const StoredLocation &)> &store,
                           const std::function<void()> &afterRow)
{
    SaveResult result;
    if (rs.RecordCount() > 0)
        rs.MoveFirst();
    while (!rs.Eof()) {
        const QVariant daAggior = rs.Fields("DaAggior").Value();
        const double value = CodeValue(rs);
        if (daAggior.isNull() || !daAggior.toBool()) {
            ++result.unchanged;
        } else if (!(value > 0)) {
            ++result.noCode;
        } else {
            StoredLocation loc;
            loc.LocMem = CIntChecked(Number(rs.Fields("LocMem").Value()));
            loc.code = CodeForStore(value);
            loc.ChA = Text(rs.Fields("ChA").Value());
            loc.ChB = Text(rs.Fields("ChB").Value());
            loc.ChC = Text(rs.Fields("ChC").Value());
            loc.ChD = Text(rs.Fields("ChD").Value());
            loc.Contatore = CLngChecked(Number(rs.Fields("Contatore").Value()));
            if (!store(loc)) {
                result.stopped = true;
                return result;
            }
            ++result.sent;
        }
        rs.MoveNext();
        if (afterRow)
            afterRow();
    }
    return result;
}

bool CodeChannelFree(Recordset &rs, uint32_t code, int c)
{
    if (c < 1 || c > 4)
        return true;
    rs.FindFirst(QStringLiteral("CodTrasm=") + SqlText(QString::number(code)) + QStringLiteral(" AND ")
                 + QLatin1String(kChannels[c - 1]) + QStringLiteral("='X'"));
    return rs.NoMatch();
}

ChannelClick ToggleChannel(Recordset &rs, int c, int16_t memType,
                           const std::function<bool(uint32_t code, int16_t c)> &codeChannelFree)
{
    if (c < 1 || c > 4)
        throw std::out_of_range("Subscript out of range");
    const char *field = kChannels[c - 1];
    ChannelClick click = ChannelClick::SwitchedOn;
    if (Text(rs.Fields(field).Value()) == QLatin1String("X"))
        click = ChannelClick::SwitchedOff;
    else if (memType == 1 && (AnyChannel(rs) || !codeChannelFree(CodeForStore(CodeValue(rs)), int16_t(c))))
        click = ChannelClick::Refused;
    try {
        rs.Edit();
        if (click != ChannelClick::Refused)
            rs.Fields(field) = click == ChannelClick::SwitchedOn ? "X" : " ";
        rs.Fields("DaAggior") = true;
        rs.Update();
    } catch (...) {
        try {
            if (rs.IsOpen() && rs.EditMode() != dbEditNone)
                rs.CancelUpdate();
        } catch (const std::exception &) {
        }
        throw;
    }
    return click;
}

void RunColumnOperation(Database &db, int c, ColumnOp op, QVector<QString> &clipboard, ColumnResult &result)
{
    result = {};
    if (c < 1 || c > 4)
        return;
    RecordsetPtr rs = db.OpenRecordset(SqlCodiciByLoc, op == ColumnOp::Copy ? dbOpenSnapshot : dbOpenDynaset);
    const ClosedAtEnd closed{*rs};
    if (rs->RecordCount() < 1)
        return;
    auto write = [&](const QString &v) {
        rs->Edit();
        rs->Fields(c) = v;
        rs->Fields("DaAggior") = true;
        rs->Update();
        ++result.written;
    };
    auto entry = [&clipboard](long n) -> QString & {
        if (n < 1 || n > clipboard.size())
            throw std::out_of_range("Subscript out of range");
        return clipboard[int(n - 1)];
    };
    rs->MoveFirst();
    for (long n = 1; !rs->Eof(); ++n) {
        result.rows = n;
        switch (op) {
        case ColumnOp::Clear:
            write(QStringLiteral(" "));
            break;
        case ColumnOp::Fill:
            if (Text(rs->Fields("CodTrasm").Value()) != QLatin1String(CodVuoto))
                write(QStringLiteral("X"));
            break;
        case ColumnOp::Copy:
        case ColumnOp::Cut: {
            const QString v = Text(rs->Fields(c).Value());
            entry(n) = v.isEmpty() ? QStringLiteral(" ") : v.left(1);
            if (op == ColumnOp::Cut)
                write(QStringLiteral(" "));
            break;
        }
        case ColumnOp::Paste:
            write(entry(n));
            break;
        }
        rs->MoveNext();
    }
}
