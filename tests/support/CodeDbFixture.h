#pragma once

// Builds code databases and key files with chosen contents for tests, and a temporary data
// folder that stands in for the program folder.

#include <QList>
#include <QString>
#include <QTemporaryDir>

// One row of table Codici; the defaults are those of an empty location after a read.
struct CodeRow {
    int LocMem = 0;
    QString CodTrasm = QStringLiteral("---------");
    QString ChA = QStringLiteral(" "), ChB = QStringLiteral(" "), ChC = QStringLiteral(" "), ChD = QStringLiteral(" ");
    QString CodVirt = QStringLiteral(" ");
    int Contatore = 0;
    bool DaAggior = false;
    QString CodiceCHG, CHG, NomeUte, CogUte, Note;

    bool operator==(const CodeRow &o) const;
};

// Rows for locations 1 to `count`, all empty, as a read of an empty memory leaves them.
QList<CodeRow> EmptyLocations(int count);
// A row holding `code` at `loc` with the channels given as "X"/" " in `channels` (e.g. "X X ").
CodeRow UsedLocation(int loc, const QString &code, const QString &channels = QStringLiteral("X   "));

// A code database at `path` holding `rows` in the given order.
void MakeCodeDatabase(const QString &path, const QList<CodeRow> &rows);
// Every row of table Codici in location order, read through a handle of its own.
QList<CodeRow> ReadCodici(const QString &path);


// A temporary data folder. With `withTemplate` it holds a Dati.qvx.
class TempDataFolder {
public:
    explicit TempDataFolder(bool withTemplate = true);
    QString Path() const { return dir_.path(); }
    QString File(const QString &name) const { return dir_.filePath(name); }
    // The names of the files in the folder, sorted.
    QStringList Files() const;

private:
    QTemporaryDir dir_;
};

// SHA-256 of a file's contents (empty when it cannot be read).
QByteArray FileHash(const QString &path);
