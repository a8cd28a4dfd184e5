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

// The rows of the virtual-code key file at `path`: Codice -> Stato.
QMap<int, QString> ReadKeyFile(const QString &path);
