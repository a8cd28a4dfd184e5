/*
 * Implements a database layer over SQLite with an encryption key: the engine singleton opens a
 * file into a Connection that the Database and all its Recordsets share. The Connection caches
 * prepared statements by their SQL text and each table's column defaults, and turns SQLite result
 * codes into numbered DaoError exceptions. A Recordset loads at open or Requery either every value
 * (snapshot, read-only) or only the row ids of its single table (dynaset, which reads each row
 * from the file when asked). A deleted-flag vector parallel to the row ids and a live-row count
 * drive every move. Edits go AddNew or Edit, then field values into a buffer, then Update, which
 * writes only the fields that were set. Closing the Database closes each recordset still alive and
 * then finalizes the cached statements.
 */
#include "database/Dao.h"
#include "database/DaoDetail.h"

#include <sqlcipher/sqlite3.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <limits>

using namespace dao_detail;

// ---------------------------------------------------------------------------------------------
// Errors and small helpers

DaoError::DaoError(int number, const QString &description)
    : std::runtime_error(description.toStdString()), number_(number), description_(description)
{
}

// Makes an SQL string literal by doubling each single quote, e.g. O'Neil becomes 'O''Neil'.
QString SqlText(const QString &text)
{
    QString s = text;
    s.replace('\'', QStringLiteral("''"));
    return '\'' + s + '\'';
}

namespace {

// Every error leaves through this exception; because it never returns, Raise and FieldIndex can
// end on a call to it without a return value.
[[noreturn]] void Fail(int number, const QString &text) { throw DaoError(number, text); }

const char *kClosed = "Object invalid or no longer set.";

// SQLite gives a null pointer for an absent name or a NULL value; this yields a null QString
// instead of reading through it.
QString Utf8(const char *s) { return s ? QString::fromUtf8(s) : QString(); }

} // namespace

namespace dao_detail {

// Quotes an identifier for SQL text by wrapping it in double quotes and doubling any it contains,
// so names with spaces or quotes still work.
QString QuoteName(const QString &name)
{
    QString s = name;
    s.replace('"', QStringLiteral("\"\""));
    return '"' + s + '"';
}

// Maps a column's declared type, ignoring case and surrounding spaces, to a field type and size;
// only the four text types written with a length become sized Text, e.g. "varchar( 50 )" gives
// Text of size 50.
void ParseDeclaredType(const QString &decl, FieldType *type, int *size)
{
    const QString d = decl.trimmed().toUpper();
    *size = 0;
    static const QRegularExpression sized(QStringLiteral("^(VARCHAR|CHAR|TEXT|NVARCHAR)\\s*\\(\\s*(\\d+)\\s*\\)$"));
    const auto m = sized.match(d);
    // Any declaration beginning with INT, such as INTEGER, becomes Long; anything not recognised,
    // including plain TEXT without a length and an empty declaration, becomes Memo with size 0.
    if (m.hasMatch()) {
        *type = FieldType::Text;
        *size = m.captured(2).toInt();
    } else if (d == "BOOLEAN" || d == "BIT" || d == "YESNO") {
        *type = FieldType::Boolean;
    } else if (d == "SMALLINT" || d == "SHORT") {
        *type = FieldType::Integer;
    } else if (d.startsWith("INT") || d == "LONG") {
        *type = FieldType::Long;
    } else if (d == "DOUBLE" || d == "REAL" || d == "FLOAT") {
        *type = FieldType::Double;
    } else {
        *type = FieldType::Memo;
    }
}

// Converts a value assigned to a field into the form stored, or throws a numbered error; computed
// fields refuse every assignment. Text, Memo and the number types accept Null as an invalid
// QVariant, while Boolean refuses it.
QVariant ConvertForField(const FieldInfo &f, const QVariant &v)
{
    if (f.computed)
        Fail(daoErrFieldNotUpdatable, QStringLiteral("Field '%1' cannot be updated.").arg(f.name));
    const bool isNull = !v.isValid() || v.isNull();
    switch (f.type) {
    case FieldType::Text:
    case FieldType::Memo: {
        if (isNull)
            return QVariant();
        // A bool written into text becomes the words True or False rather than Qt's lowercase
        // spelling.
        const QString s = v.typeId() == QMetaType::Bool ? QString(v.toBool() ? "True" : "False") : v.toString();
        // The length is counted in UTF-16 units against the declared size, e.g. 11 characters into
        // a VARCHAR(10) field throw field-too-small; Memo has no limit.
        if (f.type == FieldType::Text && s.size() > f.size)
            Fail(daoErrFieldTooSmall,
                 QStringLiteral("The field is too small to accept the amount of data you attempted to add. "
                                "Try inserting or pasting less data."));
        return s;
    }
    case FieldType::Boolean: {
        if (isNull)
            Fail(daoErrNullValue, QStringLiteral("You tried to assign the Null value to a variable that is not a Variant data type."));
        // Boolean takes a bool, the words true/yes/on or false/no/off in any case, or a number
        // where any nonzero value is True; "2" gives True, "abc" fails conversion.
        if (v.typeId() == QMetaType::Bool)
            return v.toBool();
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString().trimmed().toLower();
            if (s == "true" || s == "yes" || s == "on")
                return true;
            if (s == "false" || s == "no" || s == "off")
                return false;
            bool ok = false;
            const double d = s.toDouble(&ok);
            if (!ok)
                Fail(daoErrConversion, QStringLiteral("Data type conversion error."));
            return d != 0;
        }
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok)
            Fail(daoErrConversion, QStringLiteral("Data type conversion error."));
        return d != 0;
    }
    case FieldType::Integer:
    case FieldType::Long:
    case FieldType::Double: {
        if (isNull)
            return QVariant();
        double d = 0;
        bool ok = false;
        if (v.typeId() == QMetaType::Bool) {
            // True becomes -1 and False 0, the same values BindValue stores for a Yes/No field.
            d = v.toBool() ? -1 : 0;
            ok = true;
        } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
            const qint64 i = v.toLongLong();
            if (f.type == FieldType::Double)
                return double(i);
            const qint64 lo = f.type == FieldType::Integer ? -32768 : std::numeric_limits<qint32>::min();
            const qint64 hi = f.type == FieldType::Integer ? 32767 : std::numeric_limits<qint32>::max();
            if (i < lo || i > hi)
                Fail(daoErrNumericOverflow, QStringLiteral("Numeric field overflow."));
            return int(i);
        } else if (v.typeId() == QMetaType::QString) {
            d = v.toString().trimmed().toDouble(&ok);
        } else {
            d = v.toDouble(&ok);
        }
        // NaN counts as a failed conversion; an infinity passes here and, for a whole-number
        // field, fails the range check below.
        if (!ok || std::isnan(d))
            Fail(daoErrConversion, QStringLiteral("Data type conversion error."));
        if (f.type == FieldType::Double)
            return d;
        d = std::nearbyint(d);  // to the nearest whole number, halves to the even one
        const double lo = f.type == FieldType::Integer ? -32768.0 : double(std::numeric_limits<qint32>::min());
        const double hi = f.type == FieldType::Integer ? 32767.0 : double(std::numeric_limits<qint32>::max());
        // The check follows the rounding, so 32767.4 fits an Integer field while 32767.6 rounds to
        // 32768 and overflows.
        if (d < lo || d > hi)
            Fail(daoErrNumericOverflow, QStringLiteral("Numeric field overflow."));
        return int(d);
    }
    }
    return QVariant();
}

// Returns a cached statement to a fresh state when the scope that used it ends, resetting it and
// clearing its bound parameters, so the next Prepare of the same text can step it from the start;
// the statement is not finalized, since the Connection keeps it.
StmtUse::~StmtUse()
{
    if (s_) {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
}

// Prepares each distinct SQL text once per connection and returns the cached statement on later
// calls; callers wrap its use in StmtUse and never finalize it. After Close it fails with
// object-closed.
sqlite3_stmt *Connection::Prepare(const QString &sql)
{
    if (!db)
        Fail(daoErrObjectClosed, kClosed);
    auto it = statements.constFind(sql);
    if (it != statements.constEnd())
        return it.value();
    sqlite3_stmt *st = nullptr;
    const QByteArray u = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(db, u.constData(), u.size(), &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        const QString msg = Utf8(sqlite3_errmsg(db));
        // A missing table is reported by name, cut from SQLite's message after its fixed
        // 15-character prefix; other SQL errors carry the statement text and SQLite's message.
        if (msg.startsWith("no such table: "))
            Fail(daoErrNoTable, QStringLiteral("The database engine cannot find the input table or query '%1'.")
                                    .arg(msg.mid(15)));
        if (rc == SQLITE_ERROR)
            Fail(daoErrEngine, QStringLiteral("Error in the query '%1': %2.").arg(sql, msg));
        // Raise never returns, so a statement that failed to prepare is never put in the cache.
        Raise(rc);
    }
    statements.insert(sql, st);
    return st;
}

// Turns a SQLite result code into a numbered DaoError, looking only at the low byte so an extended
// code maps like its primary code; each case throws, so none falls into the next, and unlisted
// codes become a generic engine error with SQLite's message.
void Connection::Raise(int rc) const
{
    const int primary = rc & 0xff;
    const QString msg = db ? Utf8(sqlite3_errmsg(db)) : QString();
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        Fail(daoErrLocked, QStringLiteral("Could not update; currently locked."));
    // A wrong key leaves the file unreadable as a database, so this code is reported as a bad
    // password.
    case SQLITE_NOTADB:
        Fail(daoErrBadPassword, QStringLiteral("Not a valid password."));
    case SQLITE_READONLY:
        Fail(daoErrReadOnly, QStringLiteral("Cannot update. Database or object is read-only."));
    case SQLITE_IOERR:
    case SQLITE_FULL:
        Fail(daoErrDiskIo, QStringLiteral("Disk or network error."));
    case SQLITE_CORRUPT:
        Fail(daoErrDamaged, QStringLiteral("The database '%1' is damaged.").arg(name));
    default:
        break;
    }
    Fail(daoErrEngine, QStringLiteral("Database engine error: %1.").arg(msg));
}

// Returns a table's column defaults keyed by lowercase column name, computed on the first request
// and cached under the lowercase table name until Close; columns without a default, or whose
// default evaluates to NULL, are left out.
const QHash<QString, QVariant> &Connection::Defaults(const QString &table)
{
    const QString key = table.toLower();
    auto it = defaults.find(key);
    if (it != defaults.end())
        return it.value();
    QHash<QString, QVariant> map;
    {
        sqlite3_stmt *st = Prepare(QStringLiteral("PRAGMA table_info(%1)").arg(QuoteName(table)));
        StmtUse use(st);
        QList<QPair<QString, QString>> exprs;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            // In table_info rows, column 1 is the column name and column 4 the default's SQL text,
            // NULL when the column has none.
            if (sqlite3_column_type(st, 4) != SQLITE_NULL)
                exprs << qMakePair(Utf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1))).toLower(),
                                   Utf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 4))));
        }
        if (rc != SQLITE_DONE)
            Raise(rc);
        // A default is an expression of the table's own declaration; its value is read once.
        for (const auto &e : exprs) {
            // Each default is evaluated by selecting its text, e.g. a default of 0 yields the
            // integer 0 and 'N/A' yields the text N/A; these statements stay in the statement
            // cache.
            sqlite3_stmt *ds = Prepare(QStringLiteral("SELECT ") + e.second);
            StmtUse u2(ds);
            if (sqlite3_step(ds) == SQLITE_ROW) {
                switch (sqlite3_column_type(ds, 0)) {
                case SQLITE_INTEGER: map.insert(e.first, qlonglong(sqlite3_column_int64(ds, 0))); break;
                case SQLITE_FLOAT: map.insert(e.first, sqlite3_column_double(ds, 0)); break;
                case SQLITE_NULL: break;
                default:
                    map.insert(e.first, Utf8(reinterpret_cast<const char *>(sqlite3_column_text(ds, 0))));
                }
            }
        }
    }
    return defaults.insert(key, map).value();
}

// Finalizes every cached statement before closing the handle and empties the defaults cache; a
// second call does nothing because db is then null.
void Connection::Close()
{
    if (!db)
        return;
    for (sqlite3_stmt *st : std::as_const(statements))
        sqlite3_finalize(st);
    statements.clear();
    defaults.clear();
    sqlite3_close_v2(db);
    db = nullptr;
}

} // namespace dao_detail

// ---------------------------------------------------------------------------------------------
// Engine

DBEngine::DBEngine()
{
    // Initializes the SQLite library once, when the singleton is first built.
    sqlite3_initialize();
}

DBEngine &DBEngine::Instance()
{
    // A function-local static, built on the first call and initialized once by the language even
    // with several threads.
    static DBEngine engine;
    return engine;
}

DatabasePtr DBEngine::OpenDatabase(const QString &name, const QString &password)
{
    return Open(name, password, false, false, false);
}

DatabasePtr DBEngine::OpenDatabase(const QString &name, bool exclusive, bool readOnly, const QString &connect)
{
    QString password;
    // Takes the password from a semicolon-separated connect string: each part is trimmed and one
    // starting with PWD= in any case supplies the rest, e.g. ";PWD=abc" gives abc; with several
    // such parts the last wins.
    for (const QString &part : connect.split(';')) {
        const QString p = part.trimmed();
        if (p.startsWith(QLatin1String("PWD="), Qt::CaseInsensitive))
            password = p.mid(4);
    }
    return Open(name, password, exclusive, readOnly, false);
}

DatabasePtr DBEngine::CreateDatabase(const QString &name, const QString &password)
{
    return Open(name, password, false, false, true);
}

// Checks the file before SQLite sees it so errors name the cause: creating over an existing file,
// or opening a missing file or a folder, fails at once. It then opens the file, applies the key,
// sets the lock wait and probes the file with a read.
DatabasePtr DBEngine::Open(const QString &name, const QString &password, bool exclusive, bool readOnly, bool create)
{
    const QFileInfo fi(name);
    if (create && fi.exists())
        Fail(daoErrDatabaseExists, QStringLiteral("Database already exists."));
    if (!create && (!fi.exists() || fi.isDir()))
        Fail(daoErrFileNotFound, QStringLiteral("Could not find file '%1'.").arg(name));

    auto conn = std::make_shared<Connection>();
    conn->name = name;
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    const QByteArray path = name.toUtf8();
    int rc = sqlite3_open_v2(path.constData(), &conn->db, flags, nullptr);
    const QString cannotOpen =
        QStringLiteral("The database engine could not open the file '%1'. It is already opened exclusively by "
                       "another user, or you need permission to view its data.").arg(name);
    if (rc != SQLITE_OK)
        Fail(daoErrCannotOpen, cannotOpen);
    // A read-write open that SQLite could only grant read-only, such as on a write-protected file,
    // is refused with the same cannot-open error as a failed open.
    if (!readOnly && sqlite3_db_readonly(conn->db, "main") == 1)
        Fail(daoErrCannotOpen, cannotOpen);
    sqlite3_extended_result_codes(conn->db, 0);
    if (!password.isEmpty()) {
        const QByteArray pw = password.toUtf8();
        // The key is applied before any read; a wrong key shows up only at the probe read below.
        if (sqlite3_key(conn->db, pw.constData(), pw.size()) != SQLITE_OK)
            conn->Raise(sqlite3_errcode(conn->db));
    }
    // Wait for a handle or process that holds the file locked rather than failing at once.
    sqlite3_busy_timeout(conn->db, lockWait_);

    auto exec = [&](const char *sql) {
        char *err = nullptr;
        const int r = sqlite3_exec(conn->db, sql, nullptr, nullptr, &err);
        sqlite3_free(err);
        return r;
    };
    if (exclusive)
        exec("PRAGMA locking_mode=EXCLUSIVE");
    // The first read tells a wrong password (or a file that is no database) and a locked file.
    rc = exec("SELECT count(*) FROM sqlite_master");
    if (rc != SQLITE_OK) {
        // A file still busy or locked after the lock wait runs out is reported as a file in use
        // rather than as a locked record.
        if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
            Fail(daoErrFileInUse, QStringLiteral("Could not use '%1'; file already in use.").arg(name));
        conn->Raise(rc);
    }
    if (!readOnly) {
        // Write-ahead log with normal sync: each commit appends to the log without waiting for
        // the disk, readers never block the writer, and a crash cannot damage the file. The log
        // is folded back and removed when the last handle closes.
        rc = exec("PRAGMA journal_mode=WAL");
        if (rc == SQLITE_OK)
            rc = exec("PRAGMA synchronous=NORMAL");
        if (rc != SQLITE_OK) {
            if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
                Fail(daoErrFileInUse, QStringLiteral("Could not use '%1'; file already in use.").arg(name));
            conn->Raise(rc);
        }
    }
    return DatabasePtr(new Database(conn));
}

// ---------------------------------------------------------------------------------------------
// Database

Database::Database(std::shared_ptr<Connection> conn) : conn_(std::move(conn)) {}

// Closes the recordsets still alive as well, so their later calls fail with object-closed.
Database::~Database()
{
    Close();
}

bool Database::IsOpen() const
{
    return conn_ && conn_->IsOpen();
}

// Accepts only dynaset and snapshot; the recordset is loaded at once and put on its first live
// row, which with no rows leaves both Bof and Eof true. Expired weak references are pruned on each
// open so the list does not grow.
RecordsetPtr Database::OpenRecordset(const QString &sql, RecordsetTypeEnum type)
{
    if (!IsOpen())
        Fail(daoErrObjectClosed, kClosed);
    if (type != dbOpenDynaset && type != dbOpenSnapshot)
        Fail(daoErrInvalidArgument, QStringLiteral("Invalid argument."));
    RecordsetPtr rs(new Recordset(conn_, sql, type));
    rs->Load();
    rs->SetPosition(rs->NextLive(-1));
    recordsets_.erase(std::remove_if(recordsets_.begin(), recordsets_.end(),
                                     [](const std::weak_ptr<Recordset> &w) { return w.expired(); }),
                      recordsets_.end());
    recordsets_.push_back(rs);
    return rs;
}

// Runs the text directly, one statement or several, without the statement cache; SQLite's message
// is dropped and Raise builds the error from the connection. Rows already loaded by open
// recordsets are not refreshed.
void Database::Execute(const QString &sql)
{
    if (!IsOpen())
        Fail(daoErrObjectClosed, kClosed);
    char *err = nullptr;
    const int rc = sqlite3_exec(conn_->db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    sqlite3_free(err);
    if (rc != SQLITE_OK)
        conn_->Raise(rc);
}

void Database::Close()
{
    for (auto &w : recordsets_) {
        if (auto rs = w.lock())
            rs->Close();
    }
    recordsets_.clear();
    if (conn_)
        conn_->Close();
}

// ---------------------------------------------------------------------------------------------
// Recordset

Recordset::Recordset(std::shared_ptr<Connection> conn, const QString &sql, RecordsetTypeEnum type)
    : conn_(std::move(conn)), sql_(sql), type_(type)
{
}

Recordset::~Recordset() = default;

// A recordset is open only while neither it nor its connection has been closed.
bool Recordset::IsOpen() const
{
    return !closed_ && conn_ && conn_->IsOpen();
}

void Recordset::CheckOpen() const
{
    if (!IsOpen())
        Fail(daoErrObjectClosed, kClosed);
}

bool Recordset::Updatable() const
{
    return type_ == dbOpenDynaset;
}

// Runs at open and on each Requery. The field list is built only the first time and kept
// afterwards; the row ids, deleted flags and position are rebuilt every time.
void Recordset::Load()
{
    CheckOpen();
    sqlite3_stmt *st = conn_->Prepare(sql_);

    // The fields, from the query's columns.
    if (fields_.empty()) {
        const int n = sqlite3_column_count(st);
        // No result columns means the text is not a query that returns rows, e.g. an UPDATE.
        if (n == 0)
            Fail(daoErrInvalidArgument, QStringLiteral("The query '%1' returns no rows.").arg(sql_));
        QString table;
        for (int i = 0; i < n; ++i) {
            FieldInfo f;
            f.name = Utf8(sqlite3_column_name(st, i));
            const QString t = Utf8(sqlite3_column_table_name(st, i));
            f.column = Utf8(sqlite3_column_origin_name(st, i));
            // A column with no origin, such as an expression, aggregate or literal, is computed:
            // readable, but never written, given a default or used by a dynaset's Find.
            f.computed = f.column.isEmpty();
            if (!f.computed) {
                ParseDeclaredType(Utf8(sqlite3_column_decltype(st, i)), &f.type, &f.size);
                if (table.isEmpty())
                    table = t;
                else if (table.compare(t, Qt::CaseInsensitive) != 0)
                    f.computed = true;  // a second table: readable, not writable
                if (!f.computed) {
                    const auto &defs = conn_->Defaults(t);
                    const QVariant d = defs.value(f.column.toLower());
                    // A default that does not convert to the field's type is dropped without
                    // error; a Yes/No field without a default starts False, so AddNew never leaves
                    // Null in a field that refuses it.
                    if (d.isValid()) {
                        try {
                            f.defaultValue = ConvertForField(f, d);
                        } catch (const DaoError &) {
                        }
                    } else if (f.type == FieldType::Boolean) {
                        f.defaultValue = false;
                    }
                }
            }
            fields_.push_back(f);
        }
        if (type_ == dbOpenDynaset) {
            // A dynaset reads and writes rows of one table by their row id, so its query must be
            // "SELECT list FROM table [WHERE ...] [ORDER BY ...]".
            static const QRegularExpression simple(
                QStringLiteral("^\\s*SELECT\\s+(?!DISTINCT\\b|ALL\\b)(.+?)\\s+FROM\\s+(\\[[^\\]]+\\]|\"[^\"]+\"|\\w+)"
                               "((?:\\s+(?:WHERE|ORDER)\\b.*)?)\\s*;?\\s*$"),
                QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
            const auto m = simple.match(sql_);
            // E.g. "SELECT * FROM Orders WHERE Paid=0 ORDER BY Id" gives table Orders and tail "
            // WHERE Paid=0 ORDER BY Id"; DISTINCT, ALL and anything else after the table name do
            // not match, and a query whose columns are all computed leaves table empty.
            if (!m.hasMatch() || table.isEmpty())
                Fail(daoErrInvalidArgument,
                     QStringLiteral("A dynaset needs a query on one table: '%1'.").arg(sql_));
            selectList_ = m.captured(1);
            table_ = m.captured(2);
            tail_ = m.captured(3);
            // Reading one row reuses the query's own select list limited to one row id, so its
            // columns line up with the fields by ordinal; ReadRow binds ?1.
            rowSql_ = QStringLiteral("SELECT %1 FROM %2 WHERE %2._rowid_=?1").arg(selectList_, table_);
        }
    }

    rowids_.clear();
    snapshotRows_.clear();
    if (type_ == dbOpenDynaset) {
        // The id list reuses the query's WHERE and ORDER BY, so rowids_ holds the matching rows in
        // the query's order.
        sqlite3_stmt *ids = conn_->Prepare(QStringLiteral("SELECT %1._rowid_ FROM %1%2").arg(table_, tail_));
        StmtUse use(ids);
        int rc;
        while ((rc = sqlite3_step(ids)) == SQLITE_ROW)
            rowids_.push_back(sqlite3_column_int64(ids, 0));
        if (rc != SQLITE_DONE)
            conn_->Raise(rc);
    } else {
        // A snapshot copies every value now; its row ids are only the indexes 0 to n-1 of
        // snapshotRows_, so both kinds share the position and deleted-flag logic.
        StmtUse use(st);
        int rc;
        const int n = int(fields_.size());
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::vector<QVariant> row(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                row[size_t(i)] = ReadColumn(st, i, i);
            snapshotRows_.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE)
            conn_->Raise(rc);
        for (size_t i = 0; i < snapshotRows_.size(); ++i)
            rowids_.push_back(qint64(i));
    }
    // All rows start live and the position before the first row; loaded_ is cleared so the next
    // read fetches the row again.
    deleted_.assign(rowids_.size(), 0);
    live_ = long(rowids_.size());
    pos_ = -1;
    bof_ = eof_ = true;
    loaded_ = false;
}

// Converts one result column to a QVariant by the field's declared type; computed fields go by
// SQLite's storage type instead, with integers that fit an int returned as int and others as
// qlonglong. A Yes/No value reads True for any nonzero number, so -1 and 1 both give True.
QVariant Recordset::ReadColumn(sqlite3_stmt *st, int col, int field) const
{
    const int t = sqlite3_column_type(st, col);
    if (t == SQLITE_NULL)
        return QVariant();
    const FieldInfo &f = fields_[size_t(field)];
    if (f.computed) {
        switch (t) {
        case SQLITE_INTEGER: {
            const qint64 v = sqlite3_column_int64(st, col);
            if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
                return int(v);
            return qlonglong(v);
        }
        case SQLITE_FLOAT: return sqlite3_column_double(st, col);
        default: break;
        }
        return Utf8(reinterpret_cast<const char *>(sqlite3_column_text(st, col)));
    }
    switch (f.type) {
    case FieldType::Boolean:
        return sqlite3_column_int64(st, col) != 0;
    case FieldType::Integer:
    case FieldType::Long: {
        const qint64 v = sqlite3_column_int64(st, col);
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
            return int(v);
        return qlonglong(v);
    }
    case FieldType::Double:
        return sqlite3_column_double(st, col);
    case FieldType::Text:
    case FieldType::Memo: {
        const char *p = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
        // The byte count is passed so that text containing NUL characters is read whole.
        return QString::fromUtf8(p, sqlite3_column_bytes(st, col));
    }
    }
    return QVariant();
}

// Binds by the field's declared type; an invalid or null QVariant binds NULL. True is stored as -1
// and False as 0; text is bound as UTF-8 that SQLite copies, since the byte array ends with its
// block.
void Recordset::BindValue(sqlite3_stmt *st, int param, int field, const QVariant &v) const
{
    int rc;
    if (!v.isValid() || v.isNull()) {
        rc = sqlite3_bind_null(st, param);
    } else {
        switch (fields_[size_t(field)].type) {
        case FieldType::Boolean: rc = sqlite3_bind_int(st, param, v.toBool() ? -1 : 0); break;
        case FieldType::Integer:
        case FieldType::Long: rc = sqlite3_bind_int64(st, param, v.toLongLong()); break;
        case FieldType::Double: rc = sqlite3_bind_double(st, param, v.toDouble()); break;
        default: {
            const QByteArray u = v.toString().toUtf8();
            rc = sqlite3_bind_text(st, param, u.constData(), u.size(), SQLITE_TRANSIENT);
        }
        }
    }
    if (rc != SQLITE_OK)
        conn_->Raise(rc);
}

// Counts live rows: those loaded plus those added through AddNew, less those deleted, all through
// this recordset; rows added by other handles count only after Requery.
long Recordset::RecordCount() const
{
    CheckOpen();
    return live_;
}

bool Recordset::Bof() const
{
    CheckOpen();
    return bof_;
}

bool Recordset::Eof() const
{
    CheckOpen();
    return eof_;
}

// Returns the index of the first row after from that is not deleted, or the row count when there
// is none; e.g. with deleted flags {1,0,1}, NextLive(-1) is 1 and NextLive(1) is 3, which means
// Eof.
long Recordset::NextLive(long from) const
{
    long i = from + 1;
    while (i < long(rowids_.size()) && deleted_[size_t(i)])
        ++i;
    return i;
}

// Mirror of NextLive: the last live row before from, or -1 when none; PrevLive(row count) finds
// the last live row.
long Recordset::PrevLive(long from) const
{
    long i = from - 1;
    while (i >= 0 && deleted_[size_t(i)])
        --i;
    return i;
}

// Moving to another index drops the cached current row; index -1 means Bof and the row count means
// Eof. A deleted row can stay current after Delete, which EnsureCurrent reports.
void Recordset::SetPosition(long index)
{
    if (index != pos_)
        loaded_ = false;
    pos_ = index;
    bof_ = index < 0;
    eof_ = index >= long(rowids_.size());
    // Without rows, being before the first row and past the last are the same.
    if (live_ == 0 && (bof_ || eof_))
        bof_ = eof_ = true;
}

// Every move, Requery, Find and Close discards a pending AddNew or Edit without writing it.
void Recordset::LeaveEdit()
{
    editMode_ = dbEditNone;
    buffer_.clear();
    dirty_.clear();
}

void Recordset::MoveFirst()
{
    CheckOpen();
    LeaveEdit();
    if (live_ == 0)
        Fail(daoErrNoCurrentRecord, QStringLiteral("No current record."));
    SetPosition(NextLive(-1));
}

void Recordset::MoveLast()
{
    CheckOpen();
    LeaveEdit();
    if (live_ == 0)
        Fail(daoErrNoCurrentRecord, QStringLiteral("No current record."));
    SetPosition(PrevLive(long(rowids_.size())));
}

void Recordset::MoveNext()
{
    CheckOpen();
    LeaveEdit();
    if (eof_)
        Fail(daoErrNoCurrentRecord, QStringLiteral("No current record."));
    // From Bof the next row is the first live one; otherwise it is the live row after the current
    // one, possibly the row count, which sets Eof. This also steps off a row just deleted.
    SetPosition(NextLive(bof_ ? -1 : pos_));
}

// Counts live rows before the current one, 0-based; e.g. flags {0,1,0} with the current index 2
// give position 1. It is -1 at Bof, at Eof or on a deleted row; with nothing deleted the index is
// the position.
long Recordset::AbsolutePosition() const
{
    CheckOpen();
    if (bof_ || eof_ || deleted_[size_t(pos_)])
        return -1;
    if (live_ == long(rowids_.size()))
        return pos_;
    long p = 0;
    for (long i = 0; i < pos_; ++i)
        p += deleted_[size_t(i)] ? 0 : 1;
    return p;
}

void Recordset::SetAbsolutePosition(long position)
{
    CheckOpen();
    // The position is checked before the pending edit is dropped, so an out-of-range position
    // throws and leaves the edit in place.
    const long i = IndexOfPosition(position);
    LeaveEdit();
    SetPosition(i);
}

void Recordset::EnsureCurrent() const
{
    CheckOpen();
    if (bof_ || eof_)
        Fail(daoErrNoCurrentRecord, QStringLiteral("No current record."));
    if (deleted_[size_t(pos_)])
        Fail(daoErrRecordDeleted, QStringLiteral("Record is deleted."));
}

// Reads one row of the table by row id; no row means it was removed through another handle since
// the load, reported as a deleted record.
void Recordset::ReadRow(qint64 rowid, std::vector<QVariant> &values) const
{
    sqlite3_stmt *st = conn_->Prepare(rowSql_);
    StmtUse use(st);
    sqlite3_bind_int64(st, 1, rowid);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE)
        Fail(daoErrRecordDeleted, QStringLiteral("Record is deleted."));
    if (rc != SQLITE_ROW)
        conn_->Raise(rc);
    const int n = int(fields_.size());
    values.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        values[size_t(i)] = ReadColumn(st, i, i);
}

// Fetches the current row once per position; SetPosition and Delete drop the cache and Update
// refills it, so a dynaset sees changes made elsewhere only after moving to the row again. Callers
// check the row with EnsureCurrent first.
void Recordset::LoadCurrent() const
{
    if (loaded_)
        return;
    if (type_ == dbOpenSnapshot)
        current_ = snapshotRows_[size_t(pos_)];
    else
        ReadRow(rowids_[size_t(pos_)], current_);
    loaded_ = true;
}

// Maps a 0-based position among live rows to an index of rowids_; e.g. with flags {1,0,0},
// position 1 goes NextLive(-1)=1, then NextLive(1)=2, giving index 2.
long Recordset::IndexOfPosition(long position) const
{
    if (position < 0 || position >= live_)
        Fail(daoErrInvalidArgument, QStringLiteral("Invalid argument."));
    if (live_ == long(rowids_.size()))
        return position;
    long i = NextLive(-1);
    for (long k = 0; k < position; ++k)
        i = NextLive(i);
    return i;
}

// Reads any row by position without moving the current row; a dynaset reads it from the file on
// every call unless it is the cached current row.
QVariant Recordset::ValueAt(long position, int ordinal) const
{
    CheckOpen();
    if (ordinal < 0 || ordinal >= int(fields_.size()))
        Fail(daoErrItemNotFound, QStringLiteral("Item not found in this collection."));
    const long i = IndexOfPosition(position);
    if (type_ == dbOpenSnapshot)
        return snapshotRows_[size_t(i)][size_t(ordinal)];
    if (i == pos_ && loaded_)
        return current_[size_t(ordinal)];
    std::vector<QVariant> row;
    ReadRow(rowids_[size_t(i)], row);
    return row[size_t(ordinal)];
}

int Recordset::FieldCount() const
{
    CheckOpen();
    return int(fields_.size());
}

// Finds the first field whose name matches, ignoring case; no match throws item-not-found.
int Recordset::FieldIndex(const QString &name) const
{
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    Fail(daoErrItemNotFound, QStringLiteral("Item not found in this collection."));
}

Field Recordset::Fields(int ordinal)
{
    CheckOpen();
    if (ordinal < 0 || ordinal >= int(fields_.size()))
        Fail(daoErrItemNotFound, QStringLiteral("Item not found in this collection."));
    return Field(this, ordinal);
}

Field Recordset::Fields(const QString &name)
{
    CheckOpen();
    return Field(this, FieldIndex(name));
}

// During an edit the buffer is read, so values set but not yet written show, and AddNew needs no
// current row. The index is taken as valid; Fields() checks it when the Field is made.
QVariant Recordset::FieldValue(int index) const
{
    CheckOpen();
    if (editMode_ != dbEditNone)
        return buffer_[size_t(index)];
    EnsureCurrent();
    LoadCurrent();
    return current_[size_t(index)];
}

// The value is converted before it is stored, so a bad value throws and leaves the buffer and
// dirty flags as they were; only dirty fields are written by Update.
void Recordset::SetFieldValue(int index, const QVariant &v)
{
    CheckOpen();
    if (editMode_ == dbEditNone)
        Fail(daoErrUpdateWithoutEdit, QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    buffer_[size_t(index)] = ConvertForField(fields_[size_t(index)], v);
    dirty_[size_t(index)] = 1;
}

// The buffer starts with each field's default, none dirty, so an Update with nothing set inserts
// default values and the database fills in its own; the position does not change.
void Recordset::AddNew()
{
    CheckOpen();
    if (!Updatable())
        Fail(daoErrReadOnly, QStringLiteral("Cannot update. Database or object is read-only."));
    LeaveEdit();
    buffer_.resize(fields_.size());
    for (size_t i = 0; i < fields_.size(); ++i)
        buffer_[i] = fields_[i].defaultValue;
    dirty_.assign(fields_.size(), 0);
    editMode_ = dbEditAdd;
}

// Needs a current row that is not deleted; the buffer starts as a copy of that row.
void Recordset::Edit()
{
    CheckOpen();
    if (!Updatable())
        Fail(daoErrReadOnly, QStringLiteral("Cannot update. Database or object is read-only."));
    LeaveEdit();
    EnsureCurrent();
    LoadCurrent();
    buffer_ = current_;
    dirty_.assign(fields_.size(), 0);
    editMode_ = dbEditInProgress;
}

void Recordset::CancelUpdate()
{
    CheckOpen();
    if (editMode_ == dbEditNone)
        Fail(daoErrUpdateWithoutEdit, QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    LeaveEdit();
}

void Recordset::Update()
{
    CheckOpen();
    if (editMode_ == dbEditNone)
        Fail(daoErrUpdateWithoutEdit, QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    std::vector<int> cols;
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (dirty_[i])
            cols.push_back(int(i));
    }
    // The statement text depends only on the kind of update and the fields set; it is made
    // once per combination.
    QByteArray key(dirty_.data(), int(dirty_.size()));
    // The key is the dirty flags plus the mode, e.g. three fields with only the second set give
    // the bytes 0,1,0 followed by the mode.
    key.append(char(editMode_));
    QString &cached = updateSql_[key];
    if (editMode_ == dbEditAdd) {
        QString &sql = cached;
        if (sql.isEmpty() && cols.empty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table_);
        } else if (sql.isEmpty()) {
            QStringList names, params;
            for (size_t k = 0; k < cols.size(); ++k) {
                names << QuoteName(fields_[size_t(cols[k])].column);
                // Parameters ?1 to ?n follow the order of the dirty fields, the same order in
                // which they are bound below.
                params << QStringLiteral("?%1").arg(k + 1);
            }
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table_, names.join(','), params.join(','));
        }
        sqlite3_stmt *st = conn_->Prepare(sql);
        StmtUse use(st);
        for (size_t k = 0; k < cols.size(); ++k)
            BindValue(st, int(k + 1), cols[k], buffer_[size_t(cols[k])]);
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE)
            conn_->Raise(rc);
        // The new row id goes to the end of the recordset whatever the query's order or filter;
        // Requery puts it where the query places it.
        const qint64 id = sqlite3_last_insert_rowid(conn_->db);
        // Keeping pos_ at the new row count keeps Eof true: with 3 rows and Eof at index 3, the
        // new row takes index 3 and the position becomes 4.
        const bool wasEmptyEnd = eof_;
        rowids_.push_back(id);
        deleted_.push_back(0);
        ++live_;
        // The current row stays what it was; a recordset that was past its end stays there.
        if (wasEmptyEnd)
            pos_ = long(rowids_.size());
    } else {
        EnsureCurrent();
        // An Edit with no field set writes nothing and only ends the edit.
        if (!cols.empty()) {
            if (cached.isEmpty()) {
                QStringList sets;
                for (size_t k = 0; k < cols.size(); ++k)
                    sets << QStringLiteral("%1=?%2").arg(QuoteName(fields_[size_t(cols[k])].column)).arg(k + 1);
                cached = QStringLiteral("UPDATE %1 SET %2 WHERE _rowid_=?%3")
                             .arg(table_, sets.join(','))
                             .arg(cols.size() + 1);
            }
            sqlite3_stmt *st = conn_->Prepare(cached);
            StmtUse use(st);
            for (size_t k = 0; k < cols.size(); ++k)
                BindValue(st, int(k + 1), cols[k], buffer_[size_t(cols[k])]);
            sqlite3_bind_int64(st, int(cols.size() + 1), rowids_[size_t(pos_)]);
            const int rc = sqlite3_step(st);
            if (rc != SQLITE_DONE)
                conn_->Raise(rc);
            // No row changed means the row was deleted through another handle since the load.
            if (sqlite3_changes(conn_->db) == 0)
                Fail(daoErrRecordDeleted, QStringLiteral("Record is deleted."));
        }
        // The written buffer becomes the cached current row, so later reads see the new values
        // without going to the file.
        current_ = buffer_;
        loaded_ = true;
    }
    LeaveEdit();
}

// Deletes the current row from the table and flags its index deleted; the position stays on it, so
// reading it throws record-deleted until a move.
void Recordset::Delete()
{
    CheckOpen();
    if (!Updatable())
        Fail(daoErrReadOnly, QStringLiteral("Cannot update. Database or object is read-only."));
    LeaveEdit();
    EnsureCurrent();
    sqlite3_stmt *st = conn_->Prepare(QStringLiteral("DELETE FROM %1 WHERE _rowid_=?1").arg(table_));
    {
        StmtUse use(st);
        sqlite3_bind_int64(st, 1, rowids_[size_t(pos_)]);
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE)
            conn_->Raise(rc);
    }
    if (sqlite3_changes(conn_->db) == 0)
        Fail(daoErrRecordDeleted, QStringLiteral("Record is deleted."));
    deleted_[size_t(pos_)] = 1;
    --live_;
    loaded_ = false;
}

void Recordset::Requery()
{
    CheckOpen();
    LeaveEdit();
    Load();
    SetPosition(NextLive(-1));
}

// After Close every call that checks the recordset fails with object-closed; the field list is
// kept.
void Recordset::Close()
{
    LeaveEdit();
    closed_ = true;
    rowids_.clear();
    snapshotRows_.clear();
    deleted_.clear();
    current_.clear();
    loaded_ = false;
    live_ = 0;
}

void Recordset::FindFirst(const QString &criteria)
{
    Find(criteria, 0);
}

void Recordset::FindNext(const QString &criteria)
{
    CheckOpen();
    // The search starts after the current row; from Bof it starts at the first row and from Eof at
    // the row count, so nothing is found.
    Find(criteria, bof_ ? 0 : (eof_ ? long(rowids_.size()) : pos_ + 1));
}

// The parsed criterion is kept and parsed again only when its text changes. Without a match
// noMatch_ is set and the position stays where it was; deleted rows are skipped.
void Recordset::Find(const QString &criteria, long start)
{
    CheckOpen();
    LeaveEdit();
    if (!lastCriterion_ || lastCriterionText_ != criteria) {
        lastCriterion_ = Criterion::Parse(criteria, fields_);
        lastCriterionText_ = criteria;
    }
    const Criterion &c = *lastCriterion_;
    const long n = long(rowids_.size());

    if (type_ == dbOpenSnapshot) {
        for (long i = start; i < n; ++i) {
            // Only a True result of the criterion counts as a match.
            if (!deleted_[size_t(i)] && c.Eval(snapshotRows_[size_t(i)]) == Tri::True) {
                noMatch_ = false;
                SetPosition(i);
                return;
            }
        }
        noMatch_ = true;
        return;
    }

    // Dynaset: one pass over the table reads the fields that the criterion needs, as they are
    // in the file now; the rows are then taken in the recordset's order.
    const auto &refs = c.Referenced();
    QStringList cols;
    for (int f : refs)
        cols << QuoteName(fields_[size_t(f)].column.isEmpty() ? fields_[size_t(f)].name : fields_[size_t(f)].column);
    // A criterion on a computed field is refused for a dynaset, since the scan reads only columns
    // of the table.
    for (int f : refs) {
        if (fields_[size_t(f)].computed)
            Fail(daoErrBadFieldName,
                 QStringLiteral("The database engine does not recognize '%1' as a valid field name or expression.")
                     .arg(fields_[size_t(f)].name));
    }
    QSet<qint64> matching;
    {
        const QString sql = cols.isEmpty()
            ? QStringLiteral("SELECT _rowid_ FROM %1").arg(table_)
            : QStringLiteral("SELECT _rowid_,%1 FROM %2").arg(cols.join(','), table_);
        sqlite3_stmt *st = conn_->Prepare(sql);
        StmtUse use(st);
        // The row is as wide as the field list but filled only at the referenced ordinals, so the
        // criterion finds its fields at their own ordinals; result column k+1 holds reference k,
        // after the row id.
        std::vector<QVariant> row(fields_.size());
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            for (size_t k = 0; k < refs.size(); ++k)
                row[size_t(refs[k])] = ReadColumn(st, int(k + 1), refs[k]);
            // Rows are matched on the values in the file now, which can differ from those at the
            // load.
            if (c.Eval(row) == Tri::True)
                matching.insert(sqlite3_column_int64(st, 0));
        }
        if (rc != SQLITE_DONE)
            conn_->Raise(rc);
    }
    // The first matching live row at or after start in the recordset's order wins; rows added
    // through other handles since the load are not in rowids_ and are never found.
    for (long i = start; i < n; ++i) {
        if (!deleted_[size_t(i)] && matching.contains(rowids_[size_t(i)])) {
            noMatch_ = false;
            SetPosition(i);
            return;
        }
    }
    noMatch_ = true;
}

// ---------------------------------------------------------------------------------------------
// Field

QString Field::Name() const
{
    // Fails with object-closed once the recordset is closed.
    rs_->CheckOpen();
    return rs_->fields_[size_t(index_)].name;
}

int Field::Size() const
{
    rs_->CheckOpen();
    return rs_->fields_[size_t(index_)].size;
}

QVariant Field::Value() const
{
    // Reads through the recordset, so during an edit this is the buffered value.
    return rs_->FieldValue(index_);
}

void Field::SetValue(const QVariant &v)
{
    rs_->SetFieldValue(index_, v);
}
