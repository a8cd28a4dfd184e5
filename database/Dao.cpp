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
    : std::runtime_error(description.toStdString()), m_number(number), m_description(description)
{
}

QString SqlText(const QString &text)
{
    QString s = text;
    s.replace('\'', QStringLiteral("''"));
    return '\'' + s + '\'';
}

namespace {

[[noreturn]] void Fail(int number, const QString &text) { throw DaoError(number, text); }

const char *kClosed = "Object invalid or no longer set.";

QString Utf8(const char *s) { return s ? QString::fromUtf8(s) : QString(); }

} // namespace

namespace dao_detail {

QString QuoteName(const QString &name)
{
    QString s = name;
    s.replace('"', QStringLiteral("\"\""));
    return '"' + s + '"';
}

void ParseDeclaredType(const QString &decl, FieldType *type, int *size)
{
    const QString d = decl.trimmed().toUpper();
    *size = 0;
    static const QRegularExpression sized(QStringLiteral("^(VARCHAR|CHAR|TEXT|NVARCHAR)\\s*\\(\\s*(\\d+)\\s*\\)$"));
    const auto m = sized.match(d);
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
        const QString s = v.typeId() == QMetaType::Bool ? QString(v.toBool() ? "True" : "False") : v.toString();
        if (f.type == FieldType::Text && s.size() > f.size)
            Fail(daoErrFieldTooSmall,
                 QStringLiteral("The field is too small to accept the amount of data you attempted to add. "
                                "Try inserting or pasting less data."));
        return s;
    }
    case FieldType::Boolean: {
        if (isNull)
            Fail(daoErrNullValue, QStringLiteral("You tried to assign the Null value to a variable that is not a Variant data type."));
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
        if (!ok || std::isnan(d))
            Fail(daoErrConversion, QStringLiteral("Data type conversion error."));
        if (f.type == FieldType::Double)
            return d;
        d = std::nearbyint(d);  // to the nearest whole number, halves to the even one
        const double lo = f.type == FieldType::Integer ? -32768.0 : double(std::numeric_limits<qint32>::min());
        const double hi = f.type == FieldType::Integer ? 32767.0 : double(std::numeric_limits<qint32>::max());
        if (d < lo || d > hi)
            Fail(daoErrNumericOverflow, QStringLiteral("Numeric field overflow."));
        return int(d);
    }
    }
    return QVariant();
}

StmtUse::~StmtUse()
{
    if (m_s) {
        sqlite3_reset(m_s);
        sqlite3_clear_bindings(m_s);
    }
}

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
        if (msg.startsWith("no such table: "))
            Fail(daoErrNoTable, QStringLiteral("The database engine cannot find the input table or query '%1'.")
                                    .arg(msg.mid(15)));
        if (rc == SQLITE_ERROR)
            Fail(daoErrEngine, QStringLiteral("Error in the query '%1': %2.").arg(sql, msg));
        Raise(rc);
    }
    statements.insert(sql, st);
    return st;
}

void Connection::Raise(int rc) const
{
    const int primary = rc & 0xff;
    const QString msg = db ? Utf8(sqlite3_errmsg(db)) : QString();
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        Fail(daoErrLocked, QStringLiteral("Could not update; currently locked."));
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
            if (sqlite3_column_type(st, 4) != SQLITE_NULL)
                exprs << qMakePair(Utf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1))).toLower(),
                                   Utf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 4))));
        }
        if (rc != SQLITE_DONE)
            Raise(rc);
        // A default is an expression of the table's own declaration; its value is read once.
        for (const auto &e : exprs) {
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
    sqlite3_initialize();
}

DBEngine &DBEngine::Instance()
{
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
    if (!readOnly && sqlite3_db_readonly(conn->db, "main") == 1)
        Fail(daoErrCannotOpen, cannotOpen);
    sqlite3_extended_result_codes(conn->db, 0);
    if (!password.isEmpty()) {
        const QByteArray pw = password.toUtf8();
        if (sqlite3_key(conn->db, pw.constData(), pw.size()) != SQLITE_OK)
            conn->Raise(sqlite3_errcode(conn->db));
    }
    // Wait for a handle or process that holds the file locked rather than failing at once.
    sqlite3_busy_timeout(conn->db, m_lockWait);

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

Database::Database(std::shared_ptr<Connection> conn) : m_conn(std::move(conn)) {}

Database::~Database()
{
    Close();
}

bool Database::IsOpen() const
{
    return m_conn && m_conn->IsOpen();
}

RecordsetPtr Database::OpenRecordset(const QString &sql, RecordsetTypeEnum type)
{
    if (!IsOpen())
        Fail(daoErrObjectClosed, kClosed);
    if (type != dbOpenDynaset && type != dbOpenSnapshot)
        Fail(daoErrInvalidArgument, QStringLiteral("Invalid argument."));
    RecordsetPtr rs(new Recordset(m_conn, sql, type));
    rs->Load();
    rs->SetPosition(rs->NextLive(-1));
    m_recordsets.erase(std::remove_if(m_recordsets.begin(), m_recordsets.end(),
                                      [](const std::weak_ptr<Recordset> &w) { return w.expired(); }),
                       m_recordsets.end());
    m_recordsets.push_back(rs);
    return rs;
}

void Database::Execute(const QString &sql)
{
    if (!IsOpen())
        Fail(daoErrObjectClosed, kClosed);
    char *err = nullptr;
    const int rc = sqlite3_exec(m_conn->db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    sqlite3_free(err);
    if (rc != SQLITE_OK)
        m_conn->Raise(rc);
}

void Database::Close()
{
    for (auto &w : m_recordsets) {
        if (auto rs = w.lock())
            rs->Close();
    }
    m_recordsets.clear();
    if (m_conn)
        m_conn->Close();
}

// ---------------------------------------------------------------------------------------------
// Recordset

Recordset::Recordset(std::shared_ptr<Connection> conn, const QString &sql, RecordsetTypeEnum type)
    : m_conn(std::move(conn)), m_sql(sql), m_type(type)
{
}

Recordset::~Recordset() = default;

bool Recordset::IsOpen() const
{
    return !m_closed && m_conn && m_conn->IsOpen();
}

void Recordset::CheckOpen() const
{
    if (!IsOpen())
        Fail(daoErrObjectClosed, kClosed);
}

bool Recordset::Updatable() const
{
    return m_type == dbOpenDynaset;
}

void Recordset::Load()
{
    CheckOpen();
    sqlite3_stmt *st = m_conn->Prepare(m_sql);

    // The fields, from the query's columns.
    if (m_fields.empty()) {
        const int n = sqlite3_column_count(st);
        if (n == 0)
            Fail(daoErrInvalidArgument, QStringLiteral("The query '%1' returns no rows.").arg(m_sql));
        QString table;
        for (int i = 0; i < n; ++i) {
            FieldInfo f;
            f.name = Utf8(sqlite3_column_name(st, i));
            const QString t = Utf8(sqlite3_column_table_name(st, i));
            f.column = Utf8(sqlite3_column_origin_name(st, i));
            f.computed = f.column.isEmpty();
            if (!f.computed) {
                ParseDeclaredType(Utf8(sqlite3_column_decltype(st, i)), &f.type, &f.size);
                if (table.isEmpty())
                    table = t;
                else if (table.compare(t, Qt::CaseInsensitive) != 0)
                    f.computed = true;  // a second table: readable, not writable
                if (!f.computed) {
                    const auto &defs = m_conn->Defaults(t);
                    const QVariant d = defs.value(f.column.toLower());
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
            m_fields.push_back(f);
        }
        if (m_type == dbOpenDynaset) {
            // A dynaset reads and writes rows of one table by their row id, so its query must be
            // "SELECT list FROM table [WHERE ...] [ORDER BY ...]".
            static const QRegularExpression simple(
                QStringLiteral("^\\s*SELECT\\s+(?!DISTINCT\\b|ALL\\b)(.+?)\\s+FROM\\s+(\\[[^\\]]+\\]|\"[^\"]+\"|\\w+)"
                               "((?:\\s+(?:WHERE|ORDER)\\b.*)?)\\s*;?\\s*$"),
                QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
            const auto m = simple.match(m_sql);
            if (!m.hasMatch() || table.isEmpty())
                Fail(daoErrInvalidArgument,
                     QStringLiteral("A dynaset needs a query on one table: '%1'.").arg(m_sql));
            m_selectList = m.captured(1);
            m_table = m.captured(2);
            m_tail = m.captured(3);
            m_rowSql = QStringLiteral("SELECT %1 FROM %2 WHERE %2._rowid_=?1").arg(m_selectList, m_table);
        }
    }

    m_rowids.clear();
    m_snapshotRows.clear();
    if (m_type == dbOpenDynaset) {
        sqlite3_stmt *ids = m_conn->Prepare(QStringLiteral("SELECT %1._rowid_ FROM %1%2").arg(m_table, m_tail));
        StmtUse use(ids);
        int rc;
        while ((rc = sqlite3_step(ids)) == SQLITE_ROW)
            m_rowids.push_back(sqlite3_column_int64(ids, 0));
        if (rc != SQLITE_DONE)
            m_conn->Raise(rc);
    } else {
        StmtUse use(st);
        int rc;
        const int n = int(m_fields.size());
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            std::vector<QVariant> row(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                row[size_t(i)] = ReadColumn(st, i, i);
            m_snapshotRows.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE)
            m_conn->Raise(rc);
        for (size_t i = 0; i < m_snapshotRows.size(); ++i)
            m_rowids.push_back(qint64(i));
    }
    m_deleted.assign(m_rowids.size(), 0);
    m_live = long(m_rowids.size());
    m_pos = -1;
    m_bof = m_eof = true;
    m_loaded = false;
}

QVariant Recordset::ReadColumn(sqlite3_stmt *st, int col, int field) const
{
    const int t = sqlite3_column_type(st, col);
    if (t == SQLITE_NULL)
        return QVariant();
    const FieldInfo &f = m_fields[size_t(field)];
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
        return QString::fromUtf8(p, sqlite3_column_bytes(st, col));
    }
    }
    return QVariant();
}

void Recordset::BindValue(sqlite3_stmt *st, int param, int field, const QVariant &v) const
{
    int rc;
    if (!v.isValid() || v.isNull()) {
        rc = sqlite3_bind_null(st, param);
    } else {
        switch (m_fields[size_t(field)].type) {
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
        m_conn->Raise(rc);
}

long Recordset::RecordCount() const
{
    CheckOpen();
    return m_live;
}

bool Recordset::Bof() const
{
    CheckOpen();
    return m_bof;
}

bool Recordset::Eof() const
{
    CheckOpen();
    return m_eof;
}

long Recordset::NextLive(long from) const
{
    long i = from + 1;
    while (i < long(m_rowids.size()) && m_deleted[size_t(i)])
        ++i;
    return i;
}

long Recordset::PrevLive(long from) const
{
    long i = from - 1;
    while (i >= 0 && m_deleted[size_t(i)])
        --i;
    return i;
}

void Recordset::SetPosition(long index)
{
    if (index != m_pos)
        m_loaded = false;
    m_pos = index;
    m_bof = index < 0;
    m_eof = index >= long(m_rowids.size());
    // Without rows, being before the first row and past the last are the same.
    if (m_live == 0 && (m_bof || m_eof))
        m_bof = m_eof = true;
}

void Recordset::LeaveEdit()
{
    m_editMode = dbEditNone;
    m_buffer.clear();
    m_dirty.clear();
}

void Recordset::MoveFirst()
{
    CheckOpen();
    LeaveEdit();
    if (m_live == 0)
        Fail(daoErrNoCurrentRecord, QStringLiteral("No current record."));
    SetPosition(NextLive(-1));
}

void Recordset::MoveLast()
{
    CheckOpen();
    LeaveEdit();
    if (m_live == 0)
        Fail(daoErrNoCurrentRecord, QStringLiteral("No current record."));
    SetPosition(PrevLive(long(m_rowids.size())));
}

void Recordset::MoveNext()
{
    CheckOpen();
    LeaveEdit();
    if (m_eof)
        Fail(daoErrNoCurrentRecord, QStringLiteral("No current record."));
    SetPosition(NextLive(m_bof ? -1 : m_pos));
}

long Recordset::AbsolutePosition() const
{
    CheckOpen();
    if (m_bof || m_eof || m_deleted[size_t(m_pos)])
        return -1;
    if (m_live == long(m_rowids.size()))
        return m_pos;
    long p = 0;
    for (long i = 0; i < m_pos; ++i)
        p += m_deleted[size_t(i)] ? 0 : 1;
    return p;
}

void Recordset::SetAbsolutePosition(long position)
{
    CheckOpen();
    const long i = IndexOfPosition(position);
    LeaveEdit();
    SetPosition(i);
}

void Recordset::EnsureCurrent() const
{
    CheckOpen();
    if (m_bof || m_eof)
        Fail(daoErrNoCurrentRecord, QStringLiteral("No current record."));
    if (m_deleted[size_t(m_pos)])
        Fail(daoErrRecordDeleted, QStringLiteral("Record is deleted."));
}

void Recordset::ReadRow(qint64 rowid, std::vector<QVariant> &values) const
{
    sqlite3_stmt *st = m_conn->Prepare(m_rowSql);
    StmtUse use(st);
    sqlite3_bind_int64(st, 1, rowid);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE)
        Fail(daoErrRecordDeleted, QStringLiteral("Record is deleted."));
    if (rc != SQLITE_ROW)
        m_conn->Raise(rc);
    const int n = int(m_fields.size());
    values.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        values[size_t(i)] = ReadColumn(st, i, i);
}

void Recordset::LoadCurrent() const
{
    if (m_loaded)
        return;
    if (m_type == dbOpenSnapshot)
        m_current = m_snapshotRows[size_t(m_pos)];
    else
        ReadRow(m_rowids[size_t(m_pos)], m_current);
    m_loaded = true;
}

long Recordset::IndexOfPosition(long position) const
{
    if (position < 0 || position >= m_live)
        Fail(daoErrInvalidArgument, QStringLiteral("Invalid argument."));
    if (m_live == long(m_rowids.size()))
        return position;
    long i = NextLive(-1);
    for (long k = 0; k < position; ++k)
        i = NextLive(i);
    return i;
}

QVariant Recordset::ValueAt(long position, int ordinal) const
{
    CheckOpen();
    if (ordinal < 0 || ordinal >= int(m_fields.size()))
        Fail(daoErrItemNotFound, QStringLiteral("Item not found in this collection."));
    const long i = IndexOfPosition(position);
    if (m_type == dbOpenSnapshot)
        return m_snapshotRows[size_t(i)][size_t(ordinal)];
    if (i == m_pos && m_loaded)
        return m_current[size_t(ordinal)];
    std::vector<QVariant> row;
    ReadRow(m_rowids[size_t(i)], row);
    return row[size_t(ordinal)];
}

int Recordset::FieldCount() const
{
    CheckOpen();
    return int(m_fields.size());
}

int Recordset::FieldIndex(const QString &name) const
{
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    Fail(daoErrItemNotFound, QStringLiteral("Item not found in this collection."));
}

Field Recordset::Fields(int ordinal)
{
    CheckOpen();
    if (ordinal < 0 || ordinal >= int(m_fields.size()))
        Fail(daoErrItemNotFound, QStringLiteral("Item not found in this collection."));
    return Field(this, ordinal);
}

Field Recordset::Fields(const QString &name)
{
    CheckOpen();
    return Field(this, FieldIndex(name));
}

QVariant Recordset::FieldValue(int index) const
{
    CheckOpen();
    if (m_editMode != dbEditNone)
        return m_buffer[size_t(index)];
    EnsureCurrent();
    LoadCurrent();
    return m_current[size_t(index)];
}

void Recordset::SetFieldValue(int index, const QVariant &v)
{
    CheckOpen();
    if (m_editMode == dbEditNone)
        Fail(daoErrUpdateWithoutEdit, QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    m_buffer[size_t(index)] = ConvertForField(m_fields[size_t(index)], v);
    m_dirty[size_t(index)] = 1;
}

void Recordset::AddNew()
{
    CheckOpen();
    if (!Updatable())
        Fail(daoErrReadOnly, QStringLiteral("Cannot update. Database or object is read-only."));
    LeaveEdit();
    m_buffer.resize(m_fields.size());
    for (size_t i = 0; i < m_fields.size(); ++i)
        m_buffer[i] = m_fields[i].defaultValue;
    m_dirty.assign(m_fields.size(), 0);
    m_editMode = dbEditAdd;
}

void Recordset::Edit()
{
    CheckOpen();
    if (!Updatable())
        Fail(daoErrReadOnly, QStringLiteral("Cannot update. Database or object is read-only."));
    LeaveEdit();
    EnsureCurrent();
    LoadCurrent();
    m_buffer = m_current;
    m_dirty.assign(m_fields.size(), 0);
    m_editMode = dbEditInProgress;
}

void Recordset::CancelUpdate()
{
    CheckOpen();
    if (m_editMode == dbEditNone)
        Fail(daoErrUpdateWithoutEdit, QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    LeaveEdit();
}

void Recordset::Update()
{
    CheckOpen();
    if (m_editMode == dbEditNone)
        Fail(daoErrUpdateWithoutEdit, QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
    std::vector<int> cols;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (m_dirty[i])
            cols.push_back(int(i));
    }
    // The statement text depends only on the kind of update and the fields set; it is made
    // once per combination.
    QByteArray key(m_dirty.data(), int(m_dirty.size()));
    key.append(char(m_editMode));
    QString &cached = m_updateSql[key];
    if (m_editMode == dbEditAdd) {
        QString &sql = cached;
        if (sql.isEmpty() && cols.empty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_table);
        } else if (sql.isEmpty()) {
            QStringList names, params;
            for (size_t k = 0; k < cols.size(); ++k) {
                names << QuoteName(m_fields[size_t(cols[k])].column);
                params << QStringLiteral("?%1").arg(k + 1);
            }
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(m_table, names.join(','), params.join(','));
        }
        sqlite3_stmt *st = m_conn->Prepare(sql);
        StmtUse use(st);
        for (size_t k = 0; k < cols.size(); ++k)
            BindValue(st, int(k + 1), cols[k], m_buffer[size_t(cols[k])]);
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE)
            m_conn->Raise(rc);
        const qint64 id = sqlite3_last_insert_rowid(m_conn->db);
        const bool wasEmptyEnd = m_eof;
        m_rowids.push_back(id);
        m_deleted.push_back(0);
        ++m_live;
        // The current row stays what it was; a recordset that was past its end stays there.
        if (wasEmptyEnd)
            m_pos = long(m_rowids.size());
    } else {
        EnsureCurrent();
        if (!cols.empty()) {
            if (cached.isEmpty()) {
                QStringList sets;
                for (size_t k = 0; k < cols.size(); ++k)
                    sets << QStringLiteral("%1=?%2").arg(QuoteName(m_fields[size_t(cols[k])].column)).arg(k + 1);
                cached = QStringLiteral("UPDATE %1 SET %2 WHERE _rowid_=?%3")
                             .arg(m_table, sets.join(','))
                             .arg(cols.size() + 1);
            }
            sqlite3_stmt *st = m_conn->Prepare(cached);
            StmtUse use(st);
            for (size_t k = 0; k < cols.size(); ++k)
                BindValue(st, int(k + 1), cols[k], m_buffer[size_t(cols[k])]);
            sqlite3_bind_int64(st, int(cols.size() + 1), m_rowids[size_t(m_pos)]);
            const int rc = sqlite3_step(st);
            if (rc != SQLITE_DONE)
                m_conn->Raise(rc);
            if (sqlite3_changes(m_conn->db) == 0)
                Fail(daoErrRecordDeleted, QStringLiteral("Record is deleted."));
        }
        m_current = m_buffer;
        m_loaded = true;
    }
    LeaveEdit();
}

void Recordset::Delete()
{
    CheckOpen();
    if (!Updatable())
        Fail(daoErrReadOnly, QStringLiteral("Cannot update. Database or object is read-only."));
    LeaveEdit();
    EnsureCurrent();
    sqlite3_stmt *st = m_conn->Prepare(QStringLiteral("DELETE FROM %1 WHERE _rowid_=?1").arg(m_table));
    {
        StmtUse use(st);
        sqlite3_bind_int64(st, 1, m_rowids[size_t(m_pos)]);
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE)
            m_conn->Raise(rc);
    }
    if (sqlite3_changes(m_conn->db) == 0)
        Fail(daoErrRecordDeleted, QStringLiteral("Record is deleted."));
    m_deleted[size_t(m_pos)] = 1;
    --m_live;
    m_loaded = false;
}

void Recordset::Requery()
{
    CheckOpen();
    LeaveEdit();
    Load();
    SetPosition(NextLive(-1));
}

void Recordset::Close()
{
    LeaveEdit();
    m_closed = true;
    m_rowids.clear();
    m_snapshotRows.clear();
    m_deleted.clear();
    m_current.clear();
    m_loaded = false;
    m_live = 0;
}

void Recordset::FindFirst(const QString &criteria)
{
    Find(criteria, 0);
}

void Recordset::FindNext(const QString &criteria)
{
    CheckOpen();
    Find(criteria, m_bof ? 0 : (m_eof ? long(m_rowids.size()) : m_pos + 1));
}

void Recordset::Find(const QString &criteria, long start)
{
    CheckOpen();
    LeaveEdit();
    if (!m_lastCriterion || m_lastCriterionText != criteria) {
        m_lastCriterion = Criterion::Parse(criteria, m_fields);
        m_lastCriterionText = criteria;
    }
    const Criterion &c = *m_lastCriterion;
    const long n = long(m_rowids.size());

    if (m_type == dbOpenSnapshot) {
        for (long i = start; i < n; ++i) {
            if (!m_deleted[size_t(i)] && c.Eval(m_snapshotRows[size_t(i)]) == Tri::True) {
                m_noMatch = false;
                SetPosition(i);
                return;
            }
        }
        m_noMatch = true;
        return;
    }

    // Dynaset: one pass over the table reads the fields that the criterion needs, as they are
    // in the file now; the rows are then taken in the recordset's order.
    const auto &refs = c.Referenced();
    QStringList cols;
    for (int f : refs)
        cols << QuoteName(m_fields[size_t(f)].column.isEmpty() ? m_fields[size_t(f)].name : m_fields[size_t(f)].column);
    for (int f : refs) {
        if (m_fields[size_t(f)].computed)
            Fail(daoErrBadFieldName,
                 QStringLiteral("The database engine does not recognize '%1' as a valid field name or expression.")
                     .arg(m_fields[size_t(f)].name));
    }
    QSet<qint64> matching;
    {
        const QString sql = cols.isEmpty()
            ? QStringLiteral("SELECT _rowid_ FROM %1").arg(m_table)
            : QStringLiteral("SELECT _rowid_,%1 FROM %2").arg(cols.join(','), m_table);
        sqlite3_stmt *st = m_conn->Prepare(sql);
        StmtUse use(st);
        std::vector<QVariant> row(m_fields.size());
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            for (size_t k = 0; k < refs.size(); ++k)
                row[size_t(refs[k])] = ReadColumn(st, int(k + 1), refs[k]);
            if (c.Eval(row) == Tri::True)
                matching.insert(sqlite3_column_int64(st, 0));
        }
        if (rc != SQLITE_DONE)
            m_conn->Raise(rc);
    }
    for (long i = start; i < n; ++i) {
        if (!m_deleted[size_t(i)] && matching.contains(m_rowids[size_t(i)])) {
            m_noMatch = false;
            SetPosition(i);
            return;
        }
    }
    m_noMatch = true;
}

// ---------------------------------------------------------------------------------------------
// Field

QString Field::Name() const
{
    m_rs->CheckOpen();
    return m_rs->m_fields[size_t(m_index)].name;
}

int Field::Size() const
{
    m_rs->CheckOpen();
    return m_rs->m_fields[size_t(m_index)].size;
}

QVariant Field::Value() const
{
    return m_rs->FieldValue(m_index);
}

void Field::SetValue(const QVariant &v)
{
    m_rs->SetFieldValue(m_index, v);
}
