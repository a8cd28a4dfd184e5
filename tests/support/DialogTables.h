#pragma once

// The working copy as a code-editing dialog holds it, for the tests of the table rules without a
// window: a code database with chosen rows, opened with the password, with the dialog's two
// recordsets on table Codici in location order.

#include "database/Dao.h"
#include "support/CodeDbFixture.h"

#include <QMap>
#include <QTemporaryDir>

struct DialogTables {
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("Dati.$$$"));
    DatabasePtr dbCod;
    RecordsetPtr rsCod;  // dynaset
    RecordsetPtr rsRic;  // snapshot, the rows as they stood when it was opened

    explicit DialogTables(const QList<CodeRow> &rows);
    ~DialogTables();
    // Every row of table Codici in location order, read through a handle of its own.
    QList<CodeRow> Table() const { return ReadCodici(file); }
};

// Locations 1 to `count`; those in `used` hold the code 1000 + location on channel A.
QList<CodeRow> CodesAt(int count, const QList<int> &used);
// Locations 1 to `count`; those in [from, to] hold the code 1000 + location on channels A and D,
// with a counter (the location), CodiceCHG "c" and CHG "h".
QList<CodeRow> Locations(int count, int from, int to);
// from, from + 1, ..., to.
QList<int> Range(int from, int to);
// A row as the delete rule's blanking leaves it.
CodeRow Blanked(CodeRow r);

// The rows of the virtual-code key file at `path`: Codice -> Stato.
QMap<int, QString> ReadKeyFile(const QString &path);
