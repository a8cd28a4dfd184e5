// The rules of the delete-range action, without a window: the last location, the range's
// virtual codes, the way of deleting (memory type 3 always compacts), compaction and blanking
// with their progress, and the rows handled before an error, which stay so.
#include "codedb/CodeDatabase.h"
#include "codedb/DeleteRange.h"
#include "support/DialogTables.h"

#include <QtTest>

namespace {

// Locations 1 to `count`; those in [from, to] hold a code with a counter and user fields.
QList<CodeRow> WithUsers(int count, int from, int to)
{
    QList<CodeRow> rows = Locations(count, from, to);
    for (int loc = from; loc <= to; ++loc) {
        rows[loc - 1].NomeUte = "Ann";
        rows[loc - 1].CogUte = "ABCDEFGHIJKLMNO";
    }
    return rows;
}

// What the rule reports: the steps of each phase begun, and the steps made.
struct Recorder {
    QList<long> phases;
    int steps = 0;
    RangeProgress Callbacks()
    {
        return {[this](long n) { phases << n; }, [this] { ++steps; }};
    }
};

using Phases = QList<long>;

} // namespace

Q_DECLARE_METATYPE(DeleteWay)

class TestDeleteRange : public QObject {
    Q_OBJECT
private slots:
    void lastLocation_data()
    {
        QTest::addColumn<QList<CodeRow>>("rows");
        QTest::addColumn<QString>("last");  // empty: none
        QTest::newRow("empty table") << QList<CodeRow>{} << "";
        QTest::newRow("1 to 39") << WithUsers(39, 1, 39) << "39";
        QTest::newRow("gaps in the numbering") << QList<CodeRow>{UsedLocation(3, "1"), UsedLocation(8, "2")} << "8";
    }
    void lastLocation()
    {
        QFETCH(QList<CodeRow>, rows);
        QFETCH(QString, last);
        DialogTables t(rows);
        const std::optional<QString> found = LastLocation(*t.rsCod);
        QCOMPARE(found.value_or(QString()), last);
        if (found)  // back on the first row
            QCOMPARE(t.rsCod->AbsolutePosition(), 0L);
    }

    void virtualCodesInRange_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("holds");
        // Location 5 holds a virtual code.
        QTest::newRow("around it") << 4 << 6 << true;
        QTest::newRow("just it") << 5 << 5 << true;
        QTest::newRow("before it") << 1 << 4 << false;
        QTest::newRow("after it") << 6 << 10 << false;
    }
    void virtualCodesInRange()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, holds);
        QList<CodeRow> rows = WithUsers(10, 1, 10);
        rows[4].CodVirt = "X";
        DialogTables t(rows);
        QCOMPARE(RangeHoldsVirtualCodes(*t.dbCod, from, to), holds);
    }

    void wayOfDeleting_data()
    {
        QTest::addColumn<int>("memType");
        QTest::addColumn<bool>("compress");
        QTest::addColumn<DeleteWay>("way");
        QTest::newRow("2, blanking") << 2 << false << DeleteWay::Blank;
        QTest::newRow("2, Compress") << 2 << true << DeleteWay::Compact;
        // Installer numbers are always compacted.
        QTest::newRow("3") << 3 << false << DeleteWay::Compact;
        QTest::newRow("3, Compress") << 3 << true << DeleteWay::Compact;
        QTest::newRow("1") << 1 << false << DeleteWay::Blank;
    }
    void wayOfDeleting()
    {
        QFETCH(int, memType);
        QFETCH(bool, compress);
        QFETCH(DeleteWay, way);
        QCOMPARE(WayOfDeleting(int16_t(memType), compress), way);
    }

    void compaction_data()
    {
        QTest::addColumn<QList<CodeRow>>("rows");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QList<int>>("kept");  // the locations left, in order
        QTest::addColumn<int>("renumbered");
        QTest::addColumn<Phases>("phases");
        QTest::addColumn<int>("steps");
        const QList<CodeRow> twenty = WithUsers(20, 1, 20);
        QTest::newRow("5 to 9") << twenty << 5 << 9 << QList<int>{1, 2, 3, 4, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}
                                << 11 << Phases{5, 15} << 20;
        QTest::newRow("one location") << twenty << 20 << 20 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}
                                      << 0 << Phases{1, 19} << 20;
        QTest::newRow("the whole table") << twenty << 1 << 20 << QList<int>{} << 0 << Phases{20} << 20;
        // The end beyond the last row: the rows up to the end of the table go.
        QTest::newRow("beyond the end") << twenty << 18 << 25 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}
                                        << 0 << Phases{8, 17} << 20;
        // Gaps close: every row left is numbered by its position.
        QTest::newRow("gaps") << QList<CodeRow>{UsedLocation(1, "1"), UsedLocation(2, "2"), UsedLocation(5, "5"), UsedLocation(6, "6")}
                              << 2 << 2 << QList<int>{1, 5, 6} << 2 << Phases{1, 3} << 4;
    }
    void compaction()
    {
        QFETCH(QList<CodeRow>, rows);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QList<int>, kept);
        QFETCH(int, renumbered);
        QFETCH(Phases, phases);
        QFETCH(int, steps);
        DialogTables t(rows);
        Recorder bar;
        const DeleteOutcome out = DeleteRange(*t.rsCod, from, to, DeleteWay::Compact, bar.Callbacks());
        QList<CodeRow> expected;
        for (int loc : kept) {
            CodeRow r = *std::find_if(rows.begin(), rows.end(), [loc](const CodeRow &x) { return x.LocMem == loc; });
            // A row is written (and marked) only when its location changes.
            if (r.LocMem != expected.size() + 1) {
                r.LocMem = int(expected.size()) + 1;
                r.DaAggior = true;
            }
            expected << r;
        }
        QCOMPARE(t.Table(), expected);
        QCOMPARE(out.removed, rows.size() - kept.size());
        QCOMPARE(out.renumbered, renumbered);
        QCOMPARE(out.emptied, 0);
        QCOMPARE(bar.phases, phases);
        QCOMPARE(bar.steps, steps);
    }

    void blanking_data()
    {
        QTest::addColumn<int>("codesTo");  // codes at 1 to codesTo of 20 locations (3 to 5 when 0)
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("rowsLeft");
        // Rows 4 to 6 are emptied, then every empty row from 11 to the end goes.
        QTest::newRow("empty tail") << 10 << 4 << 6 << 10;
        // The range reaches the last code: the empty rows from its start on go.
        QTest::newRow("the last codes") << 10 << 8 << 10 << 7;
        // The last row holds a code: nothing is trimmed.
        QTest::newRow("last row holds a code") << 20 << 5 << 7 << 20;
        QTest::newRow("range of one") << 20 << 7 << 7 << 20;
        // Every code in the range: no row is left.
        QTest::newRow("every code") << 0 << 3 << 5 << 0;
    }
    void blanking()
    {
        QFETCH(int, codesTo);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, rowsLeft);
        const QList<CodeRow> rows = codesTo ? WithUsers(20, 1, codesTo) : WithUsers(20, 3, 5);
        DialogTables t(rows);
        Recorder bar;
        const DeleteOutcome out = DeleteRange(*t.rsCod, from, to, DeleteWay::Blank, bar.Callbacks());
        QList<CodeRow> expected;
        for (int i = 0; i < rowsLeft; ++i)
            expected << (rows[i].LocMem >= from && rows[i].LocMem <= to ? Blanked(rows[i]) : rows[i]);
        QCOMPARE(t.Table(), expected);
        QCOMPARE(out.emptied, to - from + 1);
        QCOMPARE(out.removed, 20 - rowsLeft);
        QCOMPARE(out.renumbered, 0);
        // No progress for the trimming.
        QCOMPARE(bar.phases, Phases{to - from + 1});
        QCOMPARE(bar.steps, to - from + 1);
    }

    void startWithoutRow_data()
    {
        QTest::addColumn<DeleteWay>("way");
        QTest::newRow("blanking") << DeleteWay::Blank;
        QTest::newRow("compaction") << DeleteWay::Compact;
    }
    void startWithoutRow()
    {
        QFETCH(DeleteWay, way);
        const QList<CodeRow> rows{UsedLocation(1, "1"), UsedLocation(3, "3")};
        DialogTables t(rows);
        try {
            DeleteRange(*t.rsCod, 2, 3, way);
            QFAIL("deleted from a location without a row");
        } catch (const DaoError &e) {
            QCOMPARE(e.Description(), QStringLiteral("No current record."));
        }
        QCOMPARE(t.Table(), rows);
    }

    // No transaction: the rows handled before the engine refused one stay deleted or changed.
    void errorKeepsTheRowsHandled_data()
    {
        QTest::addColumn<DeleteWay>("way");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("blanking") << DeleteWay::Blank << "BEFORE UPDATE ON Codici WHEN OLD.LocMem=6";
        QTest::newRow("compaction") << DeleteWay::Compact << "BEFORE DELETE ON Codici WHEN OLD.LocMem=6";
    }
    void errorKeepsTheRowsHandled()
    {
        QFETCH(DeleteWay, way);
        QFETCH(QString, trigger);
        const QList<CodeRow> rows = WithUsers(10, 1, 10);
        DialogTables t(rows);
        t.dbCod->Execute("CREATE TRIGGER refuse " + trigger + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
        QVERIFY_THROWS_EXCEPTION(DaoError, DeleteRange(*t.rsCod, 4, 8, way));
        QList<CodeRow> expected = rows;
        if (way == DeleteWay::Blank) {
            expected[3] = Blanked(rows[3]);
            expected[4] = Blanked(rows[4]);
        } else {
            expected.remove(3, 2);  // deleted, and nothing renumbered
        }
        QCOMPARE(t.Table(), expected);
    }
};

QTEST_GUILESS_MAIN(TestDeleteRange)
#include "test_deleterange.moc"
