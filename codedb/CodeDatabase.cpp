/*
 * Names the files of a data folder and creates the template and key-file tables from generated
 * CREATE TABLE statements. It also manages the working copy of the code-memory window.
 * OpenWorkingCopy takes a lock file beside the copy, copies the template over the copy and opens
 * the database and its three recordsets. CloseWorkingCopy closes what the way out names, deletes
 * the copy and releases the lock. Both depend on hold_: without it, closing does nothing.
 */
#include "codedb/CodeDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <utility>

QString ConnectDati()
{
    // Every opening passes this string, so the engine receives the password.
    return QStringLiteral("; PWD=") + QLatin1String(PasswordDati);
}

QString TemplatePath(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("/Dati.qvx");
}

QString WorkingCopyPath(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("/Dati.$$$");
}

QString KeyFilePath(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("/Archivi/Virtuali/Key.$$$");
}

namespace {

struct ColumnDef {
    const char *name;
    const char *type;
    int size;             // characters of a text column, 0 for other kinds
    const char *dflt;     // SQL default, nullptr for none
};

// {"ChA", "VARCHAR", 1, "''"} becomes "ChA VARCHAR(1) COLLATE NOCASE CHECK(length(ChA)<=1) DEFAULT
// ''", and the columns are joined with commas.
QString TableSql(const char *table, std::initializer_list<ColumnDef> cols)
{
    QStringList parts;
    for (const ColumnDef &c : cols) {
        QString p = QStringLiteral("%1 %2").arg(QLatin1String(c.name), QLatin1String(c.type));
        // The CHECK makes a longer text fail on write, and NOCASE makes comparisons on the column
        // ignore case.
        if (c.size > 0)
            p += QStringLiteral("(%1) COLLATE NOCASE CHECK(length(%2)<=%1)").arg(c.size).arg(QLatin1String(c.name));
        if (c.dflt)
            p += QStringLiteral(" DEFAULT %1").arg(QLatin1String(c.dflt));
        parts << p;
    }
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(QLatin1String(table), parts.join(QStringLiteral(", ")));
}

} // namespace

void CreateTableCodici(Database &db)
{
    // LocMem has no default, so a new row has it Null until it is set.
    db.Execute(TableSql("Codici", {
        {"LocMem", "INTEGER", 0, nullptr},
        {"ChA", "VARCHAR", 1, "''"},
        {"ChB", "VARCHAR", 1, "''"},
        {"ChC", "VARCHAR", 1, "''"},
        {"ChD", "VARCHAR", 1, "''"},
        {"CodTrasm", "VARCHAR", 10, "''"},
        {"CodVirt", "VARCHAR", 1, "''"},
        {"Contatore", "INTEGER", 0, "0"},
        {"DaAggior", "BOOLEAN", 0, "0"},
        {"CodiceCHG", "VARCHAR", 10, "''"},
        {"CHG", "VARCHAR", 10, "''"},
        {"NomeUte", "VARCHAR", 15, "''"},
        {"CogUte", "VARCHAR", 15, "''"},
        {"Note", "VARCHAR", 15, "''"},
    }));
}

void CreateTableKey(Database &db)
{
    // The key file's table is also named Codici, which is the name that SqlKeyAvailable queries.
    db.Execute(TableSql("Codici", {
        {"Codice", "INTEGER", 0, nullptr},
        {"Stato", "VARCHAR", 1, "'0'"},
    }));
}

void CreateCodeTemplate(const QString &path)
{
    // An old file and its log files go first, so the new database is made from nothing.
    RemoveDatabaseFile(path);
    auto db = DBEngine::Instance().CreateDatabase(path, PasswordDati);
    CreateTableCodici(*db);
    db->Close();
}

void CreateKeyFile(const QString &path, const QList<int> &available, const QList<int> &taken)
{
    // Creates the Archivi/Virtuali folders when they are missing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    RemoveDatabaseFile(path);
    auto db = DBEngine::Instance().CreateDatabase(path, PasswordDati);
    CreateTableKey(*db);
    auto rs = db->OpenRecordset("SELECT * FROM Codici", dbOpenDynaset);
    // All inserts share one transaction, committed after the last code.
    db->Execute("BEGIN");
    // Available codes go in first with Stato "0", then taken ones with "L".
    for (const auto &[codes, stato] : {std::pair{&available, "0"}, std::pair{&taken, "L"}}) {
        for (int code : *codes) {
            rs->AddNew();
            rs->Fields("Codice") = code;
            rs->Fields("Stato") = stato;
            rs->Update();
        }
    }
    db->Execute("COMMIT");
    db->Close();
}

void RemoveDatabaseFile(const QString &path)
{
    // Side files are removed without checking the result; only the main file's failure raises
    // error 75.
    for (const char *suffix : {"-wal", "-shm", "-journal"}) {
        const QString side = path + QLatin1String(suffix);
        if (QFileInfo::exists(side))
            QFile::remove(side);
    }
    // A missing file is not an error.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw DaoError(75, QStringLiteral("Path/File access error: '%1' cannot be deleted.").arg(path));
}

void CopyTemplate(const QString &from, const QString &to)
{
    // A folder or a missing path both raise error 53.
    if (!QFileInfo(from).isFile())
        throw DaoError(53, QStringLiteral("File not found: '%1'.").arg(from));
    // QFile::copy does not overwrite an existing file, so the target must be removed first.
    RemoveDatabaseFile(to);
    QFile src(from);
    if (!src.copy(to))
        throw DaoError(75, QStringLiteral("Path/File access error: '%1' cannot be copied to '%2' (%3).")
                               .arg(from, to, src.errorString()));
    // The copy is written to, whatever the template's permissions.
    QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void CodeDatabase::OpenWorkingCopy(const QString &dataFolder)
{
    const QString copy = WorkingCopyPath(dataFolder);
    // A second opening by the same holder skips the lock and only copies and opens again.
    if (!hold_) {
        auto hold = std::make_unique<QLockFile>(copy + QStringLiteral(".lock"));
        // Never taken over because of its age: only when the process that holds it is gone.
        hold->setStaleLockTime(0);
        // tryLock(0) returns at once. LockFailedError means another holder has the copy; any other
        // failure is reported against the lock file's name.
        if (!hold->tryLock(0)) {
            if (hold->error() == QLockFile::LockFailedError)
                throw DaoError(daoErrFileInUse,
                               QStringLiteral("Could not use '%1'; file already in use by another instance of the "
                                              "program. Close its DATA MEMORY window first.")
                                   .arg(copy));
            throw DaoError(75, QStringLiteral("Path/File access error: '%1' cannot be created.").arg(hold->fileName()));
        }
        // The hold is kept only once the lock is taken, so a refused opening leaves
        // CloseWorkingCopy with nothing to do.
        hold_ = std::move(hold);
    }
    FileOrig = TemplatePath(dataFolder);
    FileName = copy;
    CopyTemplate(FileOrig, FileName);
    dbCod = DBEngine::Instance().OpenDatabase(FileName, false, false, ConnectDati());
    rsCod = dbCod->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
    rsRic = dbCod->OpenRecordset(SqlCodiciByCode, dbOpenSnapshot);
    rsCarica = dbCod->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
}

void CodeDatabase::CloseWorkingCopy(WayOut how)
{
    if (!hold_)
        return;
    switch (how) {
    case WayOut::Cancel:
    case WayOut::CloseBox:
        if (rsCod)
            rsCod->Close();
        break;
    case WayOut::SaveCompleted:
        if (rsCod)
            rsCod->Close();
        if (rsRic)
            rsRic->Close();
        break;
    case WayOut::ReadCancelled:
        break;
    }
    if (dbCod)
        dbCod->Close();
    // The copy is deleted after dbCod is closed, and the lock is released last, so no other
    // instance copies over a file that is still open.
    RemoveDatabaseFile(FileName);
    hold_.reset();
}
