#pragma once

// The code database: the layout of table Codici shared by the code-memory window and the
// dialogs, the virtual-code key file, and the working copy that the code-memory window makes
// from the template each time it opens.

#include "database/Dao.h"

#include <QList>
#include <QLockFile>
#include <QString>

#include <memory>

// The password of the code database and of the virtual-code key file.
inline constexpr const char *PasswordDati = "KTWVEX58QRMB";
// The connect string of every opening: "; PWD=" followed by the password.
QString ConnectDati();

// The files in the data folder `dataFolder` (PathDati in the program):
// dataFolder + "/Dati.qvx": the template, only ever copied.
QString TemplatePath(const QString &dataFolder);
// dataFolder + "/Dati.$$$": the working copy.
QString WorkingCopyPath(const QString &dataFolder);
// dataFolder + "/Archivi/Virtuali/Key.$$$": the virtual-code key file.
QString KeyFilePath(const QString &dataFolder);

// The queries of the window and the dialogs.
inline constexpr const char *SqlCodiciByLoc = "SELECT * FROM Codici ORDER BY LocMem";
inline constexpr const char *SqlCodiciByCode = "SELECT * FROM Codici ORDER BY CodTrasm";
inline constexpr const char *SqlKeyAvailable = "SELECT * FROM Codici WHERE Stato='0' ORDER BY Codice";

// The text of an empty location's code.
inline constexpr const char *CodVuoto = "---------";

// Makes table Codici in `db`, empty. Field order: LocMem, ChA, ChB, ChC, ChD (ordinals 1 to 4),
// CodTrasm, CodVirt, Contatore, DaAggior, CodiceCHG, CHG, NomeUte, CogUte, Note. Text sizes:
// channels and CodVirt 1, CodTrasm 10, CodiceCHG and CHG 10, NomeUte, CogUte and Note 15.
// A new row gets: LocMem Null, texts empty, Contatore 0, DaAggior False.
void CreateTableCodici(Database &db);
// Makes the key file's table Codici: Codice (32-bit integer) and Stato (text of 1, "0" available,
// "L" taken; "0" for a new row).
void CreateTableKey(Database &db);

// Makes the template at `path`: table Codici without rows, protected with the password; an
// existing file is replaced.
void CreateCodeTemplate(const QString &path);
// Makes a key file at `path` whose table holds the codes `available` (Stato "0") and `taken`
// (Stato "L"), protected with the password; an existing file is replaced.
void CreateKeyFile(const QString &path, const QList<int> &available, const QList<int> &taken = {});

// Deletes a database file together with its write-ahead log and lock files; DaoError when the
// file exists and cannot be deleted.
void RemoveDatabaseFile(const QString &path);
// Copies the template `from` to `to` as a plain file copy, replacing `to` and any log files left
// beside it (a stale log must never be applied to a fresh copy). DaoError when the template is
// missing or the copy fails.
void CopyTemplate(const QString &from, const QString &to);

// How the code-memory window leaves its table; each way closes and deletes as listed. The read
// leaves through ReadCancelled whenever it ends before its last location: cancelled by No, stopped
// by the close box, or stopped by an error (its error handler). The other ways out (the error
// handlers of Cancel and of the save, an unload not started by the user) close nothing and keep
// the copy, which the next opening replaces: they do not call CloseWorkingCopy.
enum class WayOut {
    Cancel,         // rsCod, then dbCod; copy deleted
    CloseBox,       // rsCod, then dbCod; copy deleted
    SaveCompleted,  // rsCod, rsRic, then dbCod; copy deleted
    ReadCancelled,  // dbCod with every recordset on it; copy deleted
};

// The working copy of the code-memory window with its database and recordsets.
//
// One working copy serves one window: every instance of the program started in the same folder
// shares the file name. The object that made the copy holds it (a lock file beside it) until
// CloseWorkingCopy deletes the copy or the object goes; the hold also ends with the process that
// took it, so an instance that crashed blocks no later opening.
class CodeDatabase {
public:
    QString FileOrig;   // template
    QString FileName;   // working copy, handed to the dialogs; empty until this object holds it
    DatabasePtr dbCod;
    RecordsetPtr rsCod;     // dynaset in location order, shown by the grid
    // Snapshot in code order, for look-ups. The save reopens it as a dynaset in location order to
    // send the rows, and it stays so after a save stopped by the user or by an error.
    RecordsetPtr rsRic;
    RecordsetPtr rsCarica;  // dynaset in location order, receives the read

    // Takes the hold of the working copy, then copies the template to it (replacing one left by
    // an earlier opening), opens it with the password and opens rsCod, rsRic and rsCarica in this
    // order. While another object, of this or of another process, holds the copy: DaoError 3045
    // ("file already in use"), and nothing is touched. Errors of the copy or of the engine go
    // through to the caller as DaoError.
    void OpenWorkingCopy(const QString &dataFolder);
    // Closes and deletes as `how` says, then lets the copy go. Only a copy that this object made
    // is closed and deleted: before the opening, or after one refused, nothing happens.
    void CloseWorkingCopy(WayOut how);

private:
    std::unique_ptr<QLockFile> hold_;
};
