#pragma once

// The database engine of the program: databases protected by a password, opened shared by any
// number of handles, and recordsets on them in the manner of Data Access Objects (dynasets that
// can be edited and keep their query's order, snapshots that keep the rows as they were read).
// Built over SQLCipher; every error is raised as DaoError with a description that a window can
// show as it is.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <memory>
#include <stdexcept>
#include <vector>

// Raised by every operation of the engine that fails (also by the file operations of the
// working copy). Description() is the text to show.
class DaoError : public std::runtime_error {
public:
    DaoError(int number, const QString &description);
    int Number() const { return number_; }
    QString Description() const { return description_; }

private:
    int number_;
    QString description_;
};

// Error numbers (the descriptions are those of the messages below).
enum DaoErrorNumber {
    daoErrInvalidArgument = 3001,
    daoErrUpdateWithoutEdit = 3020,    // "Update or CancelUpdate without AddNew or Edit."
    daoErrNoCurrentRecord = 3021,      // "No current record."
    daoErrFileNotFound = 3024,         // "Could not find file '...'."
    daoErrReadOnly = 3027,             // "Cannot update. Database or object is read-only."
    daoErrBadPassword = 3031,          // "Not a valid password."
    daoErrDiskIo = 3043,               // "Disk or network error."
    daoErrFileInUse = 3045,            // "Could not use '...'; file already in use."
    daoErrCannotOpen = 3051,           // the file cannot be opened for reading and writing
    daoErrBadFieldName = 3070,         // a criterion names a field the recordset does not have
    daoErrCriterionSyntax = 3077,      // a malformed criterion
    daoErrNoTable = 3078,              // the query names a table that does not exist
    daoErrNullValue = 3162,            // Null given to a field that cannot hold it
    daoErrFieldTooSmall = 3163,        // a text longer than its field
    daoErrFieldNotUpdatable = 3164,    // a computed field
    daoErrRecordDeleted = 3167,        // "Record is deleted."
    daoErrDatabaseExists = 3204,       // "Database already exists."
    daoErrLocked = 3218,               // "Could not update; currently locked."
    daoErrItemNotFound = 3265,         // "Item not found in this collection."
    daoErrDamaged = 3343,              // the file is not a database of this engine
    daoErrNumericOverflow = 3349,      // "Numeric field overflow."
    daoErrObjectClosed = 3420,         // "Object invalid or no longer set."
    daoErrConversion = 3421,           // "Data type conversion error."
    daoErrTypeMismatch = 3464,         // "Data type mismatch in criteria expression."
    daoErrEngine = 3000,               // any other failure of the engine
};

// A text as a quoted literal for criteria and SQL: "1'2" gives "'1''2'". Every text that comes
// from the user goes into a criterion or an SQL text only through this function.
QString SqlText(const QString &text);

enum RecordsetTypeEnum { dbOpenDynaset = 2, dbOpenSnapshot = 4 };
enum EditModeEnum { dbEditNone = 0, dbEditInProgress = 1, dbEditAdd = 2 };

// The kinds of field, told by the declared type of the column: BOOLEAN (Yes/No, True is -1),
// SMALLINT (16-bit), INTEGER (32-bit), DOUBLE, VARCHAR(n) (text of at most n characters) and
// TEXT (text without a limit).
enum class FieldType { Boolean, Integer, Long, Double, Text, Memo };

class Database;
class Recordset;
using DatabasePtr = std::shared_ptr<Database>;
using RecordsetPtr = std::shared_ptr<Recordset>;

struct sqlite3_stmt;

namespace dao_detail {
struct Connection;
struct FieldInfo;
class Criterion;
}

// The one engine of the run, made when it is first used and never closed.
class DBEngine {
public:
    static DBEngine &Instance();

    // Opens an existing database, shared and read-write, with its password ("" for none).
    DatabasePtr OpenDatabase(const QString &name, const QString &password);
    // The same with the arguments of the classic call: exclusive, read-only and a connect
    // string such as "; PWD=secret".
    DatabasePtr OpenDatabase(const QString &name, bool exclusive, bool readOnly, const QString &connect);
    // Makes a new, empty database protected by `password`; DaoError when the file exists.
    DatabasePtr CreateDatabase(const QString &name, const QString &password);

    // How long a handle waits for a file that another handle or process holds locked before
    // the operation fails with a "locked" error. 2000 ms unless set.
    void SetLockWait(int msecs) { lockWait_ = msecs; }
    int LockWait() const { return lockWait_; }

private:
    DBEngine();
    DatabasePtr Open(const QString &name, const QString &password, bool exclusive, bool readOnly, bool create);
    int lockWait_ = 2000;
};

// One open handle on a database file.
class Database : public std::enable_shared_from_this<Database> {
public:
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // A recordset on the rows of `sql` ("SELECT ... FROM table [WHERE ...] [ORDER BY ...]").
    // A dynaset needs a query on one table.
    RecordsetPtr OpenRecordset(const QString &sql, RecordsetTypeEnum type = dbOpenDynaset);
    // Runs SQL statements that return no rows (for building databases, not for editing rows:
    // rows are edited through recordsets).
    void Execute(const QString &sql);
    // Closes every recordset opened on this database, then the database. Safe to call again.
    void Close();

    bool IsOpen() const;

private:
    friend class DBEngine;
    explicit Database(std::shared_ptr<dao_detail::Connection> conn);
    std::shared_ptr<dao_detail::Connection> conn_;
    std::vector<std::weak_ptr<Recordset>> recordsets_;
};

// A field of the current row of a recordset: read and written through Value. A Field is a
// handle into its recordset and is valid only while the recordset object lives.
class Field {
public:
    QString Name() const;
    int Size() const;  // characters of a text field; 0 for other kinds
    // The value in the current row (in the edit buffer during AddNew or Edit); a null QVariant
    // for Null. Text fields give QString, Integer and Long give int, Boolean gives bool.
    QVariant Value() const;
    // Writes into the edit buffer; allowed only during AddNew or Edit. A text longer than the
    // field, a number outside its range or a value that is not a number for a number field is
    // refused with DaoError and the buffer keeps its old value.
    void SetValue(const QVariant &v);
    Field &operator=(const QVariant &v)
    {
        SetValue(v);
        return *this;
    }
    Field &operator=(const Field &) = delete;
    Field(const Field &) = default;
    operator QVariant() const { return Value(); }

private:
    friend class Recordset;
    Field(Recordset *rs, int index) : rs_(rs), index_(index) {}
    Recordset *rs_;
    int index_;
};

// The rows of a query. A dynaset keeps the identities of its rows in the query's order and
// reads each row from the file when it becomes current, so it sees changes committed by any
// handle to those rows; new rows of other handles appear after Requery. Rows that it adds are
// put after its last row. A snapshot keeps a copy of the rows as they were when it was opened
// (or last requeried) and cannot be edited.
class Recordset {
public:
    ~Recordset();
    Recordset(const Recordset &) = delete;
    Recordset &operator=(const Recordset &) = delete;

    RecordsetTypeEnum Type() const { return type_; }
    bool Updatable() const;

    // The number of rows, deleted rows not counted. (Always the full count, also before
    // MoveLast.)
    long RecordCount() const;
    // Before the first row / past the last row (both on an empty recordset). Spelt Bof and Eof
    // because EOF is a macro of the C library.
    bool Bof() const;
    bool Eof() const;
    void MoveFirst();
    void MoveLast();
    void MoveNext();
    // The 0-based position of the current row among the rows not deleted; -1 when there is no
    // current row. Setting it moves there (DaoError when out of range).
    long AbsolutePosition() const;
    void SetAbsolutePosition(long position);

    // Moves to the first (next) row, in the recordset's order, that meets `criteria`, a
    // criterion such as "LocMem=37", "CodTrasm='123' AND ChA='X'" or "LocMem>=5 AND
    // LocMem<=9" (comparisons = <> < > <= >=, Is Null, Is Not Null, joined by AND, OR, NOT and
    // parentheses; texts in single quotes with a quote written twice; texts compared without
    // regard to case). When no row meets it, NoMatch() is true and the current row stays.
    // A malformed criterion, an unknown field or a text compared with a number raises DaoError.
    void FindFirst(const QString &criteria);
    void FindNext(const QString &criteria);
    bool NoMatch() const { return noMatch_; }

    int FieldCount() const;
    Field Fields(int ordinal);
    Field Fields(const QString &name);
    // The value of a field in the row at `position` (as AbsolutePosition counts) without moving
    // the current row or touching an edit in progress; for views that show many rows. A dynaset
    // reads the row from the file.
    QVariant ValueAt(long position, int ordinal) const;

    // Starts a new row with the table's defaults; Update inserts it (the current row stays
    // what it was).
    void AddNew();
    // Starts changing the current row; Update writes the fields that were set.
    void Edit();
    // Writes the row and commits it at once. Fails with DaoError when the row cannot be written
    // (the edit then stays in progress).
    void Update();
    void CancelUpdate();
    EditModeEnum EditMode() const { return editMode_; }
    // Deletes the current row at once; it stays current but can no longer be read, and the
    // moves skip it.
    void Delete();
    // Runs the query again; the first row becomes current.
    void Requery();
    void Close();
    bool IsOpen() const;

private:
    friend class Database;
    friend class Field;
    Recordset(std::shared_ptr<dao_detail::Connection> conn, const QString &sql, RecordsetTypeEnum type);

    void CheckOpen() const;
    void Load();
    void EnsureCurrent() const;
    void LoadCurrent() const;
    long IndexOfPosition(long position) const;
    void ReadRow(qint64 rowid, std::vector<QVariant> &values) const;
    int FieldIndex(const QString &name) const;
    QVariant FieldValue(int index) const;
    void SetFieldValue(int index, const QVariant &v);
    void LeaveEdit();
    void SetPosition(long index);
    long NextLive(long from) const;
    long PrevLive(long from) const;
    void Find(const QString &criteria, long start);
    QVariant ReadColumn(sqlite3_stmt *stmt, int col, int field) const;
    void BindValue(sqlite3_stmt *stmt, int param, int field, const QVariant &v) const;

    std::shared_ptr<dao_detail::Connection> conn_;
    QString sql_;
    RecordsetTypeEnum type_;
    bool closed_ = false;

    std::vector<dao_detail::FieldInfo> fields_;
    QString table_;          // the one table of a dynaset
    QString selectList_;     // the select list of the query, as written
    QString tail_;           // WHERE and ORDER BY part, as written

    // Dynaset: row ids; snapshot: indexes into snapshotRows_.
    std::vector<qint64> rowids_;
    std::vector<std::vector<QVariant>> snapshotRows_;
    std::vector<char> deleted_;
    long live_ = 0;
    long pos_ = -1;
    bool bof_ = true;
    bool eof_ = true;
    bool noMatch_ = false;

    // The current row as read from the file (dynaset).
    mutable bool loaded_ = false;
    mutable std::vector<QVariant> current_;

    EditModeEnum editMode_ = dbEditNone;
    std::vector<QVariant> buffer_;
    std::vector<char> dirty_;

    QString rowSql_;                        // reads one row by its id
    QHash<QByteArray, QString> updateSql_;  // INSERT/UPDATE texts by the fields set

    std::shared_ptr<dao_detail::Criterion> lastCriterion_;
    QString lastCriterionText_;
};
