#pragma once

// Inner pieces of the database engine shared by its source files; not for callers.

#include "database/Dao.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

struct sqlite3;

namespace dao_detail {

struct FieldInfo {
    QString name;       // as the query names it
    QString column;     // the table column it comes from; empty for a computed field
    FieldType type = FieldType::Memo;
    int size = 0;       // characters of a Text field
    bool computed = false;
    QVariant defaultValue;
};

// Kind and size of a field from the column's declared type.
void ParseDeclaredType(const QString &decl, FieldType *type, int *size);

// A value as the field holds it: checks and converts a value given for a field; DaoError when
// the field cannot take it.
QVariant ConvertForField(const FieldInfo &f, const QVariant &v);

// An SQL identifier in double quotes.
QString QuoteName(const QString &name);

// One open SQLite handle with its prepared statements.
struct Connection {
    sqlite3 *db = nullptr;
    QString name;
    QHash<QString, sqlite3_stmt *> statements;
    // Column defaults per table (lower-case table and column names), read once.
    QHash<QString, QHash<QString, QVariant>> defaults;

    ~Connection() { Close(); }
    bool IsOpen() const { return db != nullptr; }
    // A prepared statement for `sql`, kept for reuse; DaoError when it does not prepare.
    sqlite3_stmt *Prepare(const QString &sql);
    // Raises the error for the result code `rc` of the last call on this handle.
    [[noreturn]] void Raise(int rc) const;
    const QHash<QString, QVariant> &Defaults(const QString &table);
    void Close();
};

// Resets a statement when it goes out of scope, so that no statement stays active (an active
// statement would hold a read transaction open).
class StmtUse {
public:
    explicit StmtUse(sqlite3_stmt *s) : s_(s) {}
    ~StmtUse();
    StmtUse(const StmtUse &) = delete;
    StmtUse &operator=(const StmtUse &) = delete;

private:
    sqlite3_stmt *s_;
};

enum class Tri { False, True, Unknown };

// A find criterion, parsed and bound to the fields of a recordset.
class Criterion {
public:
    // DaoError for a malformed text, an unknown field or a text compared with a number.
    static std::shared_ptr<Criterion> Parse(const QString &text, const std::vector<FieldInfo> &fields);
    ~Criterion();
    // Evaluates on a row given as the values of all fields (only the referenced ones are read).
    Tri Eval(const std::vector<QVariant> &row) const;
    // Indexes of the fields that the criterion reads.
    const std::vector<int> &Referenced() const { return referenced_; }

    struct Node;

private:
    Criterion() = default;
    std::unique_ptr<Node> root_;
    std::vector<int> referenced_;
};

} // namespace dao_detail
