// Benchmark of the database layer on the two heavy steps of the code-memory window:
//   1. the read: 1000 rows appended one Update at a time (each committed), then a requery;
//   2. a column operation: 1000 rows edited and updated one by one, then a requery.
// Each step runs on a fresh working copy, the layer against raw SQLCipher calls doing the same
// per-row commits and against raw calls doing all rows in one transaction (same file settings:
// write-ahead log, normal sync). Reports the median of several runs.
// Usage: bench_db [runs] (files are made in a temporary folder under the current folder).

#include "codedb/CodeDatabase.h"
#include "database/Dao.h"
#include "support/CodeDbFixture.h"

#include <sqlcipher/sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Number of locations: rows appended in step 1, and rows already present in the filled copy edited
// in step 2.
constexpr int kRows = 1000;
// The empty template, the copy already holding kRows rows, and the working file that every run
// overwrites from one of them.
QString g_template, g_filled, g_work;

// Any result other than OK, DONE or ROW prints the library's message and ends the program, so a
// failed step is never reported as a time.
void Check(int rc, sqlite3 *db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

sqlite3 *RawOpen(const QString &path)
{
    sqlite3 *db = nullptr;
    // Opened read-write without create, so the file must already exist; Fresh has just copied it.
    Check(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    // The key is given before any other statement, as SQLCipher needs it before the file's pages
    // can be read.
    Check(sqlite3_key(db, PasswordDati, int(std::strlen(PasswordDati))), db);
    Check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr), db);
    return db;
}

void Fresh(const QString &from)
{
    // The old working file is removed first because QFile::copy does not overwrite an existing
    // file and would leave the previous run's rows in place.
    RemoveDatabaseFile(g_work);
    QFile::copy(from, g_work);
}

// A rowid query in location order, as a requery does.
void RawRequery(sqlite3 *db)
{
    sqlite3_stmt *st = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT Codici._rowid_ FROM Codici ORDER BY LocMem", -1, &st, nullptr), db);
    // Rows are only counted; zero rows means the step wrote nothing, and the program ends with
    // status 1 without a message.
    long n = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
        ++n;
    sqlite3_finalize(st);
    if (n == 0)
        std::exit(1);
}

// ---- step 1: append 1000 rows, then requery

double OursAppend()
{
    Fresh(g_template);
    // Opening comes before the timer starts, so key derivation stays out of the step; main times
    // one opening apart.
    auto db = DBEngine::Instance().OpenDatabase(g_work, false, false, ConnectDati());
    auto rsCod = db->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
    // rsCarica takes the appends while rsCod is only requeried at the end, so the requery sees
    // rows written through another recordset.
    auto rsCarica = db->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= kRows; ++i) {
        rsCarica->AddNew();
        rsCarica->Fields("LocMem") = i;
        rsCarica->Fields("CodVirt") = " ";
        rsCarica->Fields("CodTrasm") = CodVuoto;
        rsCarica->Fields("ChA") = " ";
        rsCarica->Fields("ChB") = " ";
        rsCarica->Fields("ChC") = " ";
        rsCarica->Fields("ChD") = " ";
        rsCarica->Fields("Contatore") = 0;
        rsCarica->Fields("DaAggior") = false;
        rsCarica->Update();
    }
    rsCod->Requery();
    // MoveLast is inside the timing, so walking to the last row counts as part of the requery
    // cost.
    rsCod->MoveLast();
    const double ms = t.nsecsElapsed() / 1e6;
    // The count must be exactly kRows, otherwise the program ends; a short append is never
    // reported.
    if (rsCod->RecordCount() != kRows)
        std::exit(1);
    db->Close();
    return ms;
}

// With oneTransaction false each step commits on its own, as the layer's Updates do; with true one
// BEGIN/COMMIT wraps all kRows inserts.
double RawAppend(bool oneTransaction)
{
    Fresh(g_template);
    sqlite3 *db = RawOpen(g_work);
    QElapsedTimer t;
    t.start();
    sqlite3_stmt *st = nullptr;
    // Prepared once and reset after each row, so only binding and stepping are paid per row.
    Check(sqlite3_prepare_v2(db,
                             "INSERT INTO Codici (LocMem,CodVirt,CodTrasm,ChA,ChB,ChC,ChD,Contatore,DaAggior) "
                             "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)", -1, &st, nullptr), db);
    if (oneTransaction)
        Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    for (int i = 1; i <= kRows; ++i) {
        sqlite3_bind_int(st, 1, i);
        sqlite3_bind_text(st, 2, " ", 1, SQLITE_STATIC);
        sqlite3_bind_text(st, 3, "---------", 9, SQLITE_STATIC);
        for (int c = 4; c <= 7; ++c)
            sqlite3_bind_text(st, c, " ", 1, SQLITE_STATIC);
        sqlite3_bind_int(st, 8, 0);
        sqlite3_bind_int(st, 9, 0);
        Check(sqlite3_step(st), db);
        sqlite3_reset(st);
    }
    if (oneTransaction)
        Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_finalize(st);
    RawRequery(db);
    const double ms = t.nsecsElapsed() / 1e6;
    sqlite3_close(db);
    return ms;
}

// ---- step 2: edit and update 1000 rows one by one, then requery

double OursEdit()
{
    // The filled copy already holds kRows rows, so each run edits exactly that many.
    Fresh(g_filled);
    auto db = DBEngine::Instance().OpenDatabase(g_work, false, false, ConnectDati());
    auto rsCod = db->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
    QElapsedTimer t;
    t.start();
    // This recordset is opened inside the timing, while rsCod was opened before the timer started.
    auto rs = db->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
    rs->MoveFirst();
    while (!rs->Eof()) {
        rs->Edit();
        rs->Fields(1) = "X";
        rs->Fields("DaAggior") = true;
        rs->Update();
        rs->MoveNext();
    }
    rs->Close();
    rsCod->Requery();
    const double ms = t.nsecsElapsed() / 1e6;
    db->Close();
    return ms;
}

double RawEdit(bool oneTransaction)
{
    Fresh(g_filled);
    sqlite3 *db = RawOpen(g_work);
    QElapsedTimer t;
    t.start();
    // Rowids are collected in location order inside the timing, matching the layer's walk over its
    // recordset.
    std::vector<sqlite3_int64> ids;
    sqlite3_stmt *q = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT Codici._rowid_ FROM Codici ORDER BY LocMem", -1, &q, nullptr), db);
    while (sqlite3_step(q) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int64(q, 0));
    sqlite3_finalize(q);
    sqlite3_stmt *st = nullptr;
    Check(sqlite3_prepare_v2(db, "UPDATE Codici SET ChA=?1, DaAggior=?2 WHERE _rowid_=?3", -1, &st, nullptr), db);
    if (oneTransaction)
        Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    for (sqlite3_int64 id : ids) {
        sqlite3_bind_text(st, 1, "X", 1, SQLITE_STATIC);
        sqlite3_bind_int(st, 2, -1);
        sqlite3_bind_int64(st, 3, id);
        Check(sqlite3_step(st), db);
        sqlite3_reset(st);
    }
    if (oneTransaction)
        Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_finalize(st);
    RawRequery(db);
    const double ms = t.nsecsElapsed() / 1e6;
    sqlite3_close(db);
    return ms;
}

// Runs f runs times, sorts the results and takes the element at index size/2: with 7 runs that is
// the 4th smallest, and with 4 runs it is the upper of the two middle values.
double Median(const std::function<double()> &f, int runs)
{
    std::vector<double> v;
    for (int i = 0; i < runs; ++i)
        v.push_back(f());
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A ratio above 1 means the layer took longer than that raw variant.
void Report(const char *step, double ours, double perRow, double oneTx)
{
    std::printf("%-34s %9.2f ms %12.2f ms %7.2f %12.2f ms %7.2f\n", step, ours, perRow, ours / perRow, oneTx,
                ours / oneTx);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A non-numeric argument gives 0 from atoi, which is raised to 1 run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // The files lie under the current folder, so it is that disk that gets measured; the folder is
    // removed when dir goes out of scope.
    QTemporaryDir dir(QDir::currentPath() + "/bench_db-XXXXXX");
    g_template = dir.filePath("Dati.qvx");
    g_filled = dir.filePath("Filled.qvx");
    g_work = dir.filePath("Dati.$$$");
    CreateCodeTemplate(g_template);
    MakeCodeDatabase(g_filled, EmptyLocations(kRows));

    QElapsedTimer t;
    t.start();
    // Timed once, not as a median; the opened database is closed at once.
    DBEngine::Instance().OpenDatabase(g_template, PasswordDati)->Close();
    const double openMs = t.nsecsElapsed() / 1e6;

    std::printf("SQLite %s, %d rows, median of %d runs, write-ahead log with normal sync\n", sqlite3_libversion(),
                kRows, runs);
    std::printf("%-34s %12s %15s %7s %15s %7s\n", "step", "layer", "raw per-row", "ratio", "raw one txn", "ratio");
    Report("append one Update at a time+requery", Median(OursAppend, runs), Median([] { return RawAppend(false); }, runs),
           Median([] { return RawAppend(true); }, runs));
    Report("edit+update one by one, requery", Median(OursEdit, runs), Median([] { return RawEdit(false); }, runs),
           Median([] { return RawEdit(true); }, runs));
    std::printf("(opening a database, key derivation included: %.1f ms)\n", openMs);
    return 0;
}
