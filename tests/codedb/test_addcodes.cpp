// The rules of the add-codes action, without a window: the counts taken at load, the available
// codes of the key file, the list of entries (consecutive codes, virtual codes taken from the
// pool, memory type 1 and its bound of 300 entries, the list's capacity), and its writing (first
// empty location lowest first, new rows after the last, codes already stored, the capacity).
// What was written or taken before an error stays so.
#include "codedb/AddCodes.h"
#include "codedb/CodeDatabase.h"
#include "support/DialogTables.h"

#include <QtTest>

namespace {

// Turns the first four characters into channel flags A to D, true only where the character is 'X';
// "X X " gives {true, false, true, false}. The string must hold at least four characters.
std::array<bool, 4> Ticked(const QString &xs)
{
    return {xs[0] == 'X', xs[1] == 'X', xs[2] == 'X', xs[3] == 'X'};
}

// An entry as text: "code ChA ChB ChC ChD CodVirt", e.g. "100 X_X_ -" ('_' for " ", '-' for "").
QString Text(const CodNuovo &e)
{
    QString ch;
    // Only a field equal to "X" prints as 'X'. A blank, the empty text or anything else prints as
    // '_', so this text cannot tell " " from "".
    for (const QString &f : e.Ch)
        ch += f == QLatin1String("X") ? QLatin1Char('X') : QLatin1Char('_');
    // An empty CodVirt prints as "-". For example, code 501 with channel A and CodVirt "X" gives
    // "501 X___ X".
    return QStringLiteral("%1 %2 %3").arg(e.Cod).arg(ch, e.CodVirt.isEmpty() ? QStringLiteral("-") : e.CodVirt);
}
// Keeps the list order, so a comparison with a QStringList also checks the order in which the
// entries were built.
QStringList Texts(const QList<CodNuovo> &list)
{
    QStringList t;
    for (const CodNuovo &e : list)
        t << Text(e);
    return t;
}
// Reads the format of Text back: three fields split on single spaces, so exactly one space must
// stand between them. The channel field goes through Ticked, so '_' or any other non-'X' character
// leaves a channel unticked, and "-" gives an empty CodVirt.
CodNuovo Entry(const QString &text)
{
    const QStringList p = text.split(' ');
    CodNuovo e;
    e.Cod = p[0].toInt();
    e.Ch = FlagsOf(Ticked(p[1]));
    e.CodVirt = p[2] == QLatin1String("-") ? QString() : p[2];
    return e;
}

// A row as the writing leaves it.
CodeRow Written(int loc, const QString &entry)
{
    const CodNuovo e = Entry(entry);
    // The four channel fields are joined into one string, A to D in order, for UsedLocation.
    CodeRow r = UsedLocation(loc, QString::number(e.Cod), e.Ch[0] + e.Ch[1] + e.Ch[2] + e.Ch[3]);
    r.CodVirt = e.CodVirt;
    // DaAggior is expected on every row the writing fills, whether it reuses a location or adds a
    // new row.
    r.DaAggior = true;
    return r;
}

// A key file in a folder of its own, opened as the add dialog opens it.
struct KeyFile {
    // Declared first, so it is built before the constructor body uses its path, and destroyed only
    // after the destructor has closed dbVirt.
    QTemporaryDir dir;
    DatabasePtr dbVirt;
    RecordsetPtr rsVirt;
    KeyFile(const QList<int> &available, const QList<int> &taken = {})
    {
        // Both lists go into the same file. The available codes are the ones rsVirt is expected to
        // yield; the taken codes are stored but not counted.
        CreateKeyFile(KeyFilePath(dir.path()), available, taken);
        dbVirt = OpenKeyFile(dir.path());
        // Opened the way the dialog opens it, so BuildCodeList and CountAvailable work on the
        // recordset the action itself would use.
        rsVirt = OpenAvailableCodes(*dbVirt);
    }
    // Closes the database before dir removes the folder, since members are destroyed after this
    // body runs.
    ~KeyFile() { dbVirt->Close(); }
    // Rereads the file by its path rather than through rsVirt, so it shows what was stored. It
    // maps each code to its state: "0" for available and "L" for taken, as buildList expects.
    QMap<int, QString> States() const { return ReadKeyFile(KeyFilePath(dir.path())); }
};

// Counts the steps that the list building reports.
struct Steps {
    int transmitters = 0, virtualCodes = 0;
    ListSteps Callbacks()
    {
        // The first callback counts transmitters and the second counts virtual codes. Both capture
        // this, so the Steps object must outlive the call that uses them.
        return {[this] { ++transmitters; }, [this] { ++virtualCodes; }};
    }
};

} // namespace

class TestAddCodes : public QObject {
    Q_OBJECT
private slots:
    // ProxLoc is one past the highest location number, used or not, and 1 for an empty table.
    // NumCodMem counts used locations only. Locations 3 and 8 give 9 and 2, so gaps in the
    // numbering change neither value.
    void countLocations_data()
    {
        QTest::addColumn<QList<CodeRow>>("rows");
        QTest::addColumn<int>("proxLoc");
        QTest::addColumn<int>("numCodMem");
        QTest::newRow("empty table") << QList<CodeRow>{} << 1 << 0;
        QTest::newRow("every location empty") << CodesAt(300, {}) << 301 << 0;
        QTest::newRow("first and last used") << CodesAt(10, {1, 4, 10}) << 11 << 3;
        QTest::newRow("first empty") << CodesAt(5, {2, 3}) << 6 << 2;
        QTest::newRow("gaps in the numbering") << QList<CodeRow>{UsedLocation(3, "1"), UsedLocation(8, "2")} << 9 << 2;
    }
    void countLocations()
    {
        QFETCH(QList<CodeRow>, rows);
        QFETCH(int, proxLoc);
        QFETCH(int, numCodMem);
        DialogTables t(rows);
        const LocationCounts n = CountLocations(*t.rsCod);
        QCOMPARE(n.ProxLoc, proxLoc);
        QCOMPARE(n.NumCodMem, numCodMem);
        // Counting must leave every row as it was.
        QCOMPARE(t.Table(), rows);
    }

    // Only available codes are counted, not taken ones, and the order of insertion (30, 10, 20)
    // plays no part.
    void availableCodes_data()
    {
        QTest::addColumn<QList<int>>("available");
        QTest::addColumn<QList<int>>("taken");
        QTest::addColumn<int>("count");
        QTest::newRow("some taken") << QList<int>{30, 10, 20} << QList<int>{5, 15} << 3;
        QTest::newRow("all taken") << QList<int>{} << QList<int>{1, 2} << 0;
        QTest::newRow("empty file") << QList<int>{} << QList<int>{} << 0;
    }
    void availableCodes()
    {
        QFETCH(QList<int>, available);
        QFETCH(QList<int>, taken);
        QFETCH(int, count);
        KeyFile key(available, taken);
        QCOMPARE(CountAvailable(*key.rsVirt), count);
    }

    // In the rows shown, memory types 2 and 3 give one entry per transmitter, with codes counting
    // up from start. They then give one entry per virtual code, whose code is the pool code and
    // whose CodVirt is "X". Memory type 1 repeats each code once per ticked channel, with one
    // channel per entry.
    void buildList_data()
    {
        QTest::addColumn<int>("tipoMem");
        QTest::addColumn<int>("transmitters");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("virtualCodes");
        QTest::addColumn<QString>("channels");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QList<int>>("taken");  // pool codes marked taken
        // Pool: 503, 501, 502 and 504 available, 500 taken; the lowest are taken first.
        QTest::newRow("2: consecutive codes") << 2 << 3 << 100 << 0 << "X X "
                                              << QStringList{"100 X_X_ -", "101 X_X_ -", "102 X_X_ -"} << QList<int>{};
        // With no channel ticked, an entry is still built, with every channel blank.
        QTest::newRow("2: no channel") << 2 << 1 << 7 << 0 << "    " << QStringList{"7 ____ -"} << QList<int>{};
        // Type 3 with start 501: the transmitter entry and the first pool entry hold the same code
        // 501, one without CodVirt and one with it.
        QTest::newRow("3: codes, then virtual codes")
            << 3 << 1 << 501 << 2 << "___X" << QStringList{"501 ___X -", "501 ___X X", "502 ___X X"} << QList<int>{501, 502};
        QTest::newRow("2: virtual codes alone")
            << 2 << 0 << 0 << 4 << "X   " << QStringList{"501 X___ X", "502 X___ X", "503 X___ X", "504 X___ X"}
            << QList<int>{501, 502, 503, 504};
        QTest::newRow("1: one entry per channel")
            << 1 << 2 << 50 << 0 << " X X" << QStringList{"50 _X__ -", "50 ___X -", "51 _X__ -", "51 ___X -"} << QList<int>{};
        // Under type 1, one pool code serves every ticked channel: 501 is taken once and appears
        // on both A and B.
        QTest::newRow("1: virtual codes per channel")
            << 1 << 1 << 7 << 1 << "XX  " << QStringList{"7 X___ -", "7 _X__ -", "501 X___ X", "501 _X__ X"} << QList<int>{501};
    }
    void buildList()
    {
        QFETCH(int, tipoMem);
        QFETCH(int, transmitters);
        QFETCH(int, start);
        QFETCH(int, virtualCodes);
        QFETCH(QString, channels);
        QFETCH(QStringList, entries);
        QFETCH(QList<int>, taken);
        // The pool rows go in out of order. Code 500 is already taken, must stay "L" and must
        // never appear in a list.
        KeyFile key({503, 501, 502, 504}, {500});
        Steps steps;
        const CodeList list = BuildCodeList(int16_t(tipoMem), int16_t(transmitters), start, int16_t(virtualCodes),
                                            Ticked(channels), key.rsVirt.get(), steps.Callbacks());
        QCOMPARE(Texts(list.CodNuovi), entries);
        QVERIFY(!list.truncated);
        // There is one step per transmitter even under type 1, where two channels give two entries
        // for each transmitter.
        QCOMPARE(steps.transmitters, transmitters);
        QCOMPARE(steps.virtualCodes, virtualCodes);
        // The whole state map is compared, so a pool code taken without an entry would also fail
        // the check.
        QMap<int, QString> states{{500, "L"}, {501, "0"}, {502, "0"}, {503, "0"}, {504, "0"}};
        for (int code : taken)
            states[code] = "L";
        QCOMPARE(key.States(), states);
    }

    // Memory type 1: the list ends at 300 entries; the user must be told when codes asked for
    // were left out.
    void memoryType1Bound_data()
    {
        QTest::addColumn<int>("transmitters");
        QTest::addColumn<QString>("channels");
        QTest::addColumn<int>("virtualCodes");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<int>("taken");
        // 150 transmitters on two channels make exactly 300 entries, so nothing is cut.
        QTest::newRow("exactly 300 by transmitters") << 150 << "X X " << 0 << 300 << false << 0;
        // 101 transmitters on three channels would make 303 entries. The list stops at 300 and
        // reports truncation.
        QTest::newRow("more transmitters") << 101 << "XXX " << 0 << 300 << true << 0;
        // 75 transmitters on four channels already fill 300 entries, so no room is left for the
        // virtual code and no pool code is taken.
        QTest::newRow("virtual codes after 300") << 75 << "XXXX" << 1 << 300 << true << 0;
        // 98 transmitters on three channels make 294 entries. Two virtual codes add 3 entries each
        // to reach 300, and both pool codes are taken.
        QTest::newRow("the last virtual code fits") << 98 << "XXX " << 2 << 300 << false << 2;
        // 149 transmitters on two channels make 298 entries. The first virtual code brings the
        // list to 300 and the second does not fit, so only one pool code is taken.
        QTest::newRow("a virtual code left") << 149 << " X X" << 2 << 300 << true << 1;
        // 10 codes and 3 virtual codes on four channels give 13 × 4 = 52 entries.
        QTest::newRow("below the bound") << 10 << "XXXX" << 3 << 52 << false << 3;
    }
    void memoryType1Bound()
    {
        QFETCH(int, transmitters);
        QFETCH(QString, channels);
        QFETCH(int, virtualCodes);
        QFETCH(int, size);
        QFETCH(bool, truncated);
        QFETCH(int, taken);
        // Pool codes 5001 to 5005, more than any row asks for. BuildCodeList is called below
        // without step callbacks.
        KeyFile key(Range(5001, 5005));
        const CodeList list = BuildCodeList(1, int16_t(transmitters), 1, int16_t(virtualCodes), Ticked(channels),
                                            key.rsVirt.get());
        QCOMPARE(list.CodNuovi.size(), size);
        QCOMPARE(list.truncated, truncated);
        // Counts the pool codes marked "L", so a pool code is expected to be taken only when its
        // entries enter the list.
        QCOMPARE(key.States().values().count("L"), taken);
    }

    // The list holds 1000 entries; the entry after them is an error, raised before its pool row
    // is taken, and the rows taken before stay taken.
    void listCapacity_data()
    {
        QTest::addColumn<int>("transmitters");
        QTest::addColumn<int>("virtualCodes");
        QTest::addColumn<int>("taken");
        // Under type 2, the 1001st transmitter entry raises the error before any pool code is
        // asked for.
        QTest::newRow("transmitters") << 1001 << 0 << 0;
        // 998 transmitters plus two virtual codes fill 1000 entries. The third virtual code raises
        // the error, with two pool codes already taken.
        QTest::newRow("virtual codes") << 998 << 4 << 2;
    }
    void listCapacity()
    {
        QFETCH(int, transmitters);
        QFETCH(int, virtualCodes);
        QFETCH(int, taken);
        KeyFile key(Range(1, 5));
        try {
            BuildCodeList(2, int16_t(transmitters), 1, int16_t(virtualCodes), Ticked("X   "), key.rsVirt.get());
            // QFAIL returns from the test rather than throwing, so the catch below does not
            // swallow it.
            QFAIL("a list of more than 1000 entries");
        } catch (const std::exception &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Subscript out of range"));
        }
        QCOMPARE(key.States().values().count("L"), taken);
    }

    void write_data()
    {
        QTest::addColumn<QList<CodeRow>>("rows");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("maxCod");
        QTest::addColumn<int>("tipoMem");
        QTest::addColumn<QList<CodeRow>>("expected");
        // counts holds the locations reused, the rows appended after the last, and the entries
        // left out at the capacity. skipped lists the codes of the entries not written because
        // they were already stored.
        QTest::addColumn<QList<int>>("counts");  // reused, appended, left out
        QTest::addColumn<QList<int>>("skipped");

        // Every location used but 7 and 12; 7 has a counter, which it keeps.
        QList<CodeRow> gaps = CodesAt(15, Range(1, 15));
        // Index 6 is location 7, since locations are numbered from 1.
        gaps[6] = EmptyLocations(7)[6];
        gaps[6].Contatore = 55;
        gaps[11] = EmptyLocations(12)[11];
        QList<CodeRow> filled = gaps;
        // The writing fills location 7 with the first entry and keeps its counter of 55.
        filled[6] = Written(7, "100 X_X_ -");
        filled[6].Contatore = 55;
        filled[11] = Written(12, "101 X_X_ -");
        // With ProxLoc 16, entries 100 and 101 fill locations 7 and 12, and entry 102 becomes row
        // 16: two reused and one appended.
        QTest::newRow("empty locations lowest first, then a new row")
            << gaps << QStringList{"100 X_X_ -", "101 X_X_ -", "102 X_X_ -"} << 1000 << 2
            << (filled + QList<CodeRow>{Written(16, "102 X_X_ -")}) << QList<int>{2, 1, 0} << QList<int>{};

        // Three used locations and no empty one, so every entry goes after the last row, starting
        // at location 4.
        const QList<CodeRow> full = CodesAt(3, Range(1, 3));
        QTest::newRow("no empty location: new rows")
            << full << QStringList{"10 X___ -", "11 _X__ X"} << 1000 << 2
            << (full + QList<CodeRow>{Written(4, "10 X___ -"), Written(5, "11 _X__ X")}) << QList<int>{0, 2, 0} << QList<int>{};
        // ProxLoc is 1 here, so the new rows are numbered 1 and 2.
        QTest::newRow("empty table") << QList<CodeRow>{} << QStringList{"7 ____ -", "8 ____ -"} << 1000 << 3
                                     << QList<CodeRow>{Written(1, "7 ____ -"), Written(2, "8 ____ -")} << QList<int>{0, 2, 0}
                                     << QList<int>{};
        // With maxCod 5 and three rows, only locations 4 and 5 can be added, so the last two
        // entries are left out. In the next row, 10 goes to location 4 and 1002 is skipped. Then
        // 12 is left out although location 5 is still free.
        QTest::newRow("capacity reached")
            << full << QStringList{"10 X___ -", "11 X___ -", "12 X___ -", "13 X___ -"} << 5 << 2
            << (full + QList<CodeRow>{Written(4, "10 X___ -"), Written(5, "11 X___ -")}) << QList<int>{0, 2, 2} << QList<int>{};
        // A skipped entry counts against the capacity in pass 2.
        QTest::newRow("skipped, then capacity reached")
            << full << QStringList{"10 X___ -", "1002 X___ -", "12 X___ -"} << 5 << 2
            << (full + QList<CodeRow>{Written(4, "10 X___ -")}) << QList<int>{0, 1, 1} << QList<int>{1002};
        // Location 1 is used and 2 and 3 are empty. The 1001 entry is skipped as already stored,
        // and 101 and 102 fill the two empty locations.
        QList<CodeRow> first = CodesAt(3, {1});
        QTest::newRow("skipped in pass 1")
            << first << QStringList{"1001 ___X -", "101 ___X -", "102 ___X -"} << 1000 << 2
            << QList<CodeRow>{first[0], Written(2, "101 ___X -"), Written(3, "102 ___X -")} << QList<int>{2, 0, 0}
            << QList<int>{1001};
        // The test looks at the table as it stood before: an entry written earlier in the list is
        // not seen.
        QTest::newRow("the same code twice") << CodesAt(1, {}) << QStringList{"501 X___ -", "501 X___ X"} << 1000 << 2
                                             << QList<CodeRow>{Written(1, "501 X___ -"), Written(2, "501 X___ X")}
                                             << QList<int>{1, 1, 0} << QList<int>{};
        // Memory type 1: stored on another channel only.
        QTest::newRow("1: another channel") << CodesAt(2, {1}) << QStringList{"1001 _X__ -", "1001 X___ -"} << 1000 << 1
                                            << QList<CodeRow>{CodesAt(2, {1})[0], Written(2, "1001 _X__ -")}
                                            << QList<int>{1, 0, 0} << QList<int>{1001};
    }
    void write()
    {
        QFETCH(QList<CodeRow>, rows);
        QFETCH(QStringList, entries);
        QFETCH(int, maxCod);
        QFETCH(int, tipoMem);
        QFETCH(QList<CodeRow>, expected);
        QFETCH(QList<int>, counts);
        QFETCH(QList<int>, skipped);
        DialogTables t(rows);
        // The writing adds new rows from ProxLoc, so the count must come first, on the same table.
        const LocationCounts n = CountLocations(*t.rsCod);
        QList<CodNuovo> list;
        for (const QString &e : entries)
            list << Entry(e);
        int steps = 0;
        const WriteOutcome out =
            WriteCodeList(*t.rsCod, *t.rsRic, list, n.ProxLoc, int16_t(maxCod), int16_t(tipoMem), [&steps] { ++steps; });
        QCOMPARE(t.Table(), expected);
        QCOMPARE((QList<int>{out.reused, out.appended, out.leftOut}), counts);
        QCOMPARE(out.skipped, skipped);
        // CapacityReached is expected to be true exactly when some entry was left out.
        QCOMPARE(out.CapacityReached(), counts[2] > 0);
        // For example, "skipped, then capacity reached" has three entries with one left out, so
        // two steps.
        QCOMPARE(steps, entries.size() - out.leftOut);  // each entry handled, written or skipped
    }

    void errorKeepsTheRowsWritten()
    {
        // Five empty locations, so each entry is expected in a reused location, stored by an
        // update of its row.
        DialogTables t(EmptyLocations(5));
        // The engine refuses to store the third code.
        t.dbCod->Execute("CREATE TRIGGER refuse BEFORE UPDATE ON Codici WHEN NEW.CodTrasm='102' "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        const LocationCounts n = CountLocations(*t.rsCod);
        const QList<CodNuovo> list{Entry("100 X___ -"), Entry("101 X___ -"), Entry("102 X___ -"), Entry("103 X___ -")};
        // The trigger aborts the update that would store code 102, the third entry. The engine's
        // error is expected as DaoError, and entry 103 is never written.
        QVERIFY_THROWS_EXCEPTION(DaoError, WriteCodeList(*t.rsCod, *t.rsRic, list, n.ProxLoc, 1000, 2));
        // Entries 100 and 101 stay written; nothing is rolled back.
        QList<CodeRow> expected = EmptyLocations(5);
        expected[0] = Written(1, "100 X___ -");
        expected[1] = Written(2, "101 X___ -");
        QCOMPARE(t.Table(), expected);
    }

    void errorKeepsTheCodesTaken()
    {
        // Pool codes 1 to 5. Under type 2 with no transmitters, the list asks for five virtual
        // codes.
        KeyFile key(Range(1, 5));
        // The engine refuses to mark the third code.
        key.dbVirt->Execute("CREATE TRIGGER refuse BEFORE UPDATE ON Codici WHEN OLD.Codice=3 "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        // Taking a pool code updates its row, so the trigger makes the third taking fail.
        QVERIFY_THROWS_EXCEPTION(DaoError, BuildCodeList(2, 0, 0, 5, Ticked("X   "), key.rsVirt.get()));
        // Codes 1 and 2 stay taken, 3 is not taken, and 4 and 5 are never reached.
        QCOMPARE(key.States(), (QMap<int, QString>{{1, "L"}, {2, "L"}, {3, "0"}, {4, "0"}, {5, "0"}}));
    }
};

// Runs with a core application only, since nothing here opens a window.
QTEST_GUILESS_MAIN(TestAddCodes)
#include "test_addcodes.moc"
