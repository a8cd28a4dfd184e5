/*
 * Builds code databases for tests and reads them back. MakeCodeDatabase creates the template at a
 * path and fills table Codici. ReadCodici reads the rows of SqlCodiciByLoc back through a handle
 * of its own into CodeRow values, which compare field by field. EmptyLocations and UsedLocation
 * make the rows to write, TempDataFolder gives a temporary folder that may hold the template, and
 * FileHash lets a test tell whether a file's bytes changed.
 */
#include "support/CodeDbFixture.h"

#include "codedb/CodeDatabase.h"
#include "database/Dao.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// All fourteen fields take part, so expected rows must carry the read-back defaults exactly, such
// as " " for an unused channel.
bool CodeRow::operator==(const CodeRow &o) const
{
    return LocMem == o.LocMem && CodTrasm == o.CodTrasm && ChA == o.ChA && ChB == o.ChB && ChC == o.ChC
        && ChD == o.ChD && CodVirt == o.CodVirt && Contatore == o.Contatore && DaAggior == o.DaAggior
        && CodiceCHG == o.CodiceCHG && CHG == o.CHG && NomeUte == o.NomeUte && CogUte == o.CogUte && Note == o.Note;
}

QList<CodeRow> EmptyLocations(int count)
{
    QList<CodeRow> rows;
    // Locations start at 1; a count of 0 or less gives an empty list.
    for (int i = 1; i <= count; ++i) {
        CodeRow r;
        r.LocMem = i;
        rows << r;
    }
    return rows;
}

CodeRow UsedLocation(int loc, const QString &code, const QString &channels)
{
    CodeRow r;
    r.LocMem = loc;
    r.CodTrasm = code;
    // Pads to four characters so every channel gets one. For example "X" becomes "X   ", which
    // gives ChA "X" and " " for the other three; characters past the fourth are ignored.
    const QString c = channels.leftJustified(4, ' ');
    r.ChA = c.mid(0, 1);
    r.ChB = c.mid(1, 1);
    r.ChC = c.mid(2, 1);
    r.ChD = c.mid(3, 1);
    return r;
}

void MakeCodeDatabase(const QString &path, const QList<CodeRow> &rows)
{
    CreateCodeTemplate(path);
    auto db = DBEngine::Instance().OpenDatabase(path, PasswordDati);
    auto rs = db->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
    // Every row is added inside one transaction, which is committed after the last Update.
    db->Execute("BEGIN");
    for (const CodeRow &r : rows) {
        rs->AddNew();
        rs->Fields("LocMem") = r.LocMem;
        rs->Fields("CodTrasm") = r.CodTrasm;
        rs->Fields("ChA") = r.ChA;
        rs->Fields("ChB") = r.ChB;
        rs->Fields("ChC") = r.ChC;
        rs->Fields("ChD") = r.ChD;
        rs->Fields("CodVirt") = r.CodVirt;
        rs->Fields("Contatore") = r.Contatore;
        rs->Fields("DaAggior") = r.DaAggior;
        rs->Fields("CodiceCHG") = r.CodiceCHG;
        rs->Fields("CHG") = r.CHG;
        rs->Fields("NomeUte") = r.NomeUte;
        rs->Fields("CogUte") = r.CogUte;
        rs->Fields("Note") = r.Note;
        rs->Update();
    }
    db->Execute("COMMIT");
    db->Close();
}

QList<CodeRow> ReadCodici(const QString &path)
{
    auto db = DBEngine::Instance().OpenDatabase(path, PasswordDati);
    auto rs = db->OpenRecordset(SqlCodiciByLoc, dbOpenSnapshot);
    QList<CodeRow> rows;
    // Each field goes through toInt, toString or toBool, so the row holds converted values and not
    // the raw variants.
    while (!rs->Eof()) {
        CodeRow r;
        r.LocMem = rs->Fields("LocMem").Value().toInt();
        r.CodTrasm = rs->Fields("CodTrasm").Value().toString();
        r.ChA = rs->Fields("ChA").Value().toString();
        r.ChB = rs->Fields("ChB").Value().toString();
        r.ChC = rs->Fields("ChC").Value().toString();
        r.ChD = rs->Fields("ChD").Value().toString();
        r.CodVirt = rs->Fields("CodVirt").Value().toString();
        r.Contatore = rs->Fields("Contatore").Value().toInt();
        r.DaAggior = rs->Fields("DaAggior").Value().toBool();
        r.CodiceCHG = rs->Fields("CodiceCHG").Value().toString();
        r.CHG = rs->Fields("CHG").Value().toString();
        r.NomeUte = rs->Fields("NomeUte").Value().toString();
        r.CogUte = rs->Fields("CogUte").Value().toString();
        r.Note = rs->Fields("Note").Value().toString();
        rows << r;
        rs->MoveNext();
    }
    db->Close();
    return rows;
}


TempDataFolder::TempDataFolder(bool withTemplate)
{
    // The template goes where TemplatePath puts it inside this folder, so code that looks for it
    // there finds it.
    if (withTemplate)
        CreateCodeTemplate(TemplatePath(dir_.path()));
}

QStringList TempDataFolder::Files() const
{
    // Hidden files are listed as well, sorted by name; directories are left out.
    return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QByteArray FileHash(const QString &path)
{
    QFile f(path);
    // An unreadable file gives an empty array, which never equals a 32-byte SHA-256 result.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result();
}
