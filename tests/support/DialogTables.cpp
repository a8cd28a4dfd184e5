/*
 * Opens a working copy the way a code-editing dialog holds it, with a dynaset and a snapshot on
 * the same query. It also gives builders for typical row sets, the delete rule's blanked row and a
 * reader for key files.
 */
#include "support/DialogTables.h"

#include "codedb/CodeDatabase.h"

DialogTables::DialogTables(const QList<CodeRow> &rows)
{
    MakeCodeDatabase(file, rows);
    // The database is opened through ConnectDati and not PasswordDati, as the dialogs open it.
    dbCod = DBEngine::Instance().OpenDatabase(file, false, false, ConnectDati());
    rsCod = dbCod->OpenRecordset(QLatin1String(SqlCodiciByLoc), dbOpenDynaset);
    rsRic = dbCod->OpenRecordset(QLatin1String(SqlCodiciByLoc), dbOpenSnapshot);
}

DialogTables::~DialogTables()
{
    dbCod->Close();
}

QMap<int, QString> ReadKeyFile(const QString &path)
{
    auto db = DBEngine::Instance().OpenDatabase(path, PasswordDati);
    // A duplicate Codice keeps the Stato of the last row read.
    auto rs = db->OpenRecordset("SELECT * FROM Codici ORDER BY Codice", dbOpenSnapshot);
    QMap<int, QString> m;
    while (!rs->Eof()) {
        m[rs->Fields("Codice").Value().toInt()] = rs->Fields("Stato").Value().toString();
        rs->MoveNext();
    }
    db->Close();
    return m;
}

QList<CodeRow> CodesAt(int count, const QList<int> &used)
{
    QList<CodeRow> rows = EmptyLocations(count);
    for (int loc : used)
        rows[loc - 1] = UsedLocation(loc, QString::number(1000 + loc), "X   ");
    return rows;
}

QList<CodeRow> Locations(int count, int from, int to)
{
    QList<CodeRow> rows = EmptyLocations(count);
    for (int loc = from; loc <= to; ++loc) {
        // For example from 2 to 3 gives locations 2 and 3 codes "1002" and "1003", with counters 2
        // and 3.
        rows[loc - 1] = UsedLocation(loc, QString::number(1000 + loc), "X  X");
        rows[loc - 1].Contatore = loc;
        rows[loc - 1].CodiceCHG = "c";
        rows[loc - 1].CHG = "h";
    }
    return rows;
}

QList<int> Range(int from, int to)
{
    QList<int> r;
    for (int i = from; i <= to; ++i)
        r << i;
    return r;
}

CodeRow Blanked(CodeRow r)
{
    r.ChA = r.ChB = r.ChC = r.ChD = QString();
    r.CodTrasm = CodVuoto;
    r.CodiceCHG = r.CHG = QString();
    // Prefixes "*" and cuts to 15 characters, so a 15-character name loses its last character.
    r.NomeUte = ("*" + r.NomeUte).left(15);
    r.CogUte = ("*" + r.CogUte).left(15);
    r.Note = ("*" + r.Note).left(15);
    r.Contatore = 0;
    r.DaAggior = true;
    return r;
}
