#include "support/DialogTables.h"

#include "codedb/CodeDatabase.h"

DialogTables::DialogTables(const QList<CodeRow> &rows)
{
    MakeCodeDatabase(file, rows);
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
    auto rs = db->OpenRecordset("SELECT * FROM Codici ORDER BY Codice", dbOpenSnapshot);
    QMap<int, QString> m;
    while (!rs->Eof()) {
        m[rs->Fields("Codice").Value().toInt()] = rs->Fields("Stato").Value().toString();
        rs->MoveNext();
    }
    db->Close();
    return m;
}
