// The channel-column operations of the code-memory window: the keys that start them and those
// that do not, fill, clear, copy, paste and cut through the column clipboard, the grid after an
// operation, and a database failure part-way.
#include "codedb/CodeDatabase.h"
#include "codemem/frmDatiPalm.h"
#include "controls/DataGrid.h"
#include "modules/BasLingua.h"
#include "support/CodeDbFixture.h"
#include "support/CodeMemRig.h"
#include "support/ScriptedMessageBoxes.h"

#include <QScrollBar>
#include <QtTest>

namespace {

using Access = frmDatiPalmTestAccess;

// Locations 2, 5 and 9 hold codes; location 9's CHA and location 5's CHB hold the empty text.
struct Fixture : CodeMemFixture {
    bool Open()
    {
        // The memory image is indexed from zero, so memory[1] is location 2, memory[4] location 5
        // and memory[8] location 9.
        rig.memory[1] = Image(20, 0x03, 0);  // A, B
        rig.memory[4] = Image(50, 0x0E, 0);  // B, C, D
        rig.memory[8] = Image(90, 0x09, 0);  // A, D
        rig.memory[11] = QByteArray::fromHex("000000000A000000"); // code 0: an empty location with B and D
        if (!CodeMemFixture::Open())
            return false;
        // These edits go straight to the working database after the window has loaded, so the
        // empty CHA of location 9 and the empty CHB of location 5 come from the database and not
        // from the memory image.
        auto db = DBEngine::Instance().OpenDatabase(Access::Dati(w).FileName, PasswordDati);
        auto rs = db->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
        for (const auto &[loc, field] : {std::pair<int, const char *>{9, "ChA"}, {5, "ChB"}}) {
            rs->FindFirst(QStringLiteral("LocMem=%1").arg(loc));
            rs->Edit();
            rs->Fields(field) = "";
            rs->Update();
        }
        db->Close();
        // The keys sent by the tests are meant for the grid, so it must hold the focus before any
        // test starts.
        CodeMemControls(w).dbgrdDati->setFocus();
        return true;
    }
};

// Channels are numbered 1 to 4 for CHA to CHD; any other value, including 0, falls through to CHD.
QString Channel(const CodeRow &r, int c)
{
    return c == 1 ? r.ChA : c == 2 ? r.ChB : c == 3 ? r.ChC : r.ChD;
}

// Gives one entry per row, in row order, so entry i is location i+1.
QStringList Column(const QList<CodeRow> &rows, int c)
{
    QStringList v;
    for (const CodeRow &r : rows)
        v << Channel(r, c);
    return v;
}

// Gives the locations whose DaAggior flag is set, in row order, so the result can be compared with
// a plain list of location numbers.
QList<int> MarkedLocations(const QList<CodeRow> &rows)
{
    QList<int> m;
    for (const CodeRow &r : rows)
        if (r.DaAggior)
            m << r.LocMem;
    return m;
}

// Lists every location from 1 to 1000, the result MarkedLocations must give when an operation
// marks every row of the grid.
QList<int> AllLocations()
{
    QList<int> l;
    for (int i = 1; i <= 1000; ++i)
        l << i;
    return l;
}

} // namespace

class TestColumnOps : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { CaricaLingua(2); }

    void keysThatDoNothing_data()
    {
        QTest::addColumn<QList<int>>("headers"); // negative: Shift+click
        QTest::addColumn<bool>("copyFirst");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("Ctrl+Shift+C") << QList<int>{2} << false << int(Qt::Key_C) << int(ctrl | Qt::ShiftModifier);
        QTest::newRow("Ctrl+Alt+C") << QList<int>{2} << false << int(Qt::Key_C) << int(ctrl | Qt::AltModifier);
        QTest::newRow("C alone") << QList<int>{2} << false << int(Qt::Key_C) << int(Qt::NoModifier);
        // Column 1 is clicked, then column 2 is Shift+clicked, so two columns are selected and
        // Ctrl+C must not act.
        QTest::newRow("Ctrl+C over two columns") << QList<int>{1, -2} << false << int(Qt::Key_C) << ctrl;
        QTest::newRow("Ctrl+C without a column") << QList<int>{} << false << int(Qt::Key_C) << ctrl;
        QTest::newRow("Ctrl+Shift+Delete") << QList<int>{2} << false << int(Qt::Key_Delete) << int(ctrl | Qt::ShiftModifier);
        QTest::newRow("Ctrl+Alt+Insert") << QList<int>{2} << false << int(Qt::Key_Insert) << int(ctrl | Qt::AltModifier);
        QTest::newRow("Ctrl+V before any copy") << QList<int>{2} << false << int(Qt::Key_V) << ctrl;
        // The clipboard is full here, so the only thing stopping the paste is the Shift modifier.
        QTest::newRow("Ctrl+Shift+V after a copy") << QList<int>{2} << true << int(Qt::Key_V) << int(ctrl | Qt::ShiftModifier);
        QTest::newRow("Ctrl+Delete on the location column") << QList<int>{0} << false << int(Qt::Key_Delete) << ctrl;
    }
    void keysThatDoNothing()
    {
        QFETCH(QList<int>, headers);
        QFETCH(bool, copyFirst);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Fixture f;
        QVERIFY(f.Open());
        // Copies CHA first, so the rows where the clipboard must stay full can show that the key
        // under test neither pastes nor empties it.
        if (copyFirst) {
            ClickHeader(f.w, 1);
            f.Key(Qt::Key_C);
            QVERIFY(Access::BufPieno(f.w));
        }
        for (int h : headers)
            ClickHeader(f.w, std::abs(h), h < 0 ? Qt::ShiftModifier : Qt::NoModifier);
        const QList<CodeRow> before = f.Rows();
        f.Key(key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(f.Rows(), before);
        // No key in this table may fill or empty the clipboard, so its flag matches only whether
        // the copy above was made.
        QCOMPARE(Access::BufPieno(f.w), copyFirst);
        // C alone goes on to the grid, which starts typing into the current cell (Modificato set by
        // the typing; nothing stored while the editor is open).
        QCOMPARE(Access::Modificato(f.w), modifiers == Qt::NoModifier);
        QVERIFY(f.boxes.shown.isEmpty());
    }

    void fillMarksOnlyLocationsWithCodes()
    {
        Fixture f;
        QVERIFY(f.Open());
        const CodeMemControls c(f.w);
        ClickHeader(f.w, 3);
        // Moves the current cell to row 500 and scrolls there, so the checks below can show that
        // the fill brings the grid back to its top.
        c.dbgrdDati->scrollTo(c.rsDati->index(500, 0));
        c.dbgrdDati->selectionModel()->setCurrentIndex(c.rsDati->index(500, 3), QItemSelectionModel::NoUpdate);
        QCOMPARE(Access::ColSel(f.w), int16_t(3));
        const QList<CodeRow> before = f.Rows();
        f.Key(Qt::Key_Insert);
        const QList<CodeRow> rows = f.Rows();
        QCOMPARE(MarkedLocations(rows), (QList<int>{2, 5, 9}));
        // Every row is compared, so nothing changes outside locations 2, 5 and 9; location 9 (A,
        // D) gains CHC, and location 5, which already had C, is still marked.
        for (int i = 0; i < 1000; ++i) {
            CodeRow expected = before[i];
            if (QList<int>{2, 5, 9}.contains(i + 1)) {
                expected.ChC = "X";
                expected.DaAggior = true;
            }
            QCOMPARE(rows[i], expected);
        }
        QVERIFY(Access::Modificato(f.w));
        QVERIFY(!Access::BufPieno(f.w));
        // The grid shows the result from its first row; the column stays selected.
        QCOMPARE(Cell(f.w, 1, 3), QString("X"));
        QCOMPARE(c.dbgrdDati->currentIndex().row(), 0);
        // The data recordset has been moved back to location 1 along with the grid.
        QCOMPARE(Access::Dati(f.w).rsCod->Fields("LocMem").Value().toInt(), 1);
        QCOMPARE(c.dbgrdDati->verticalScrollBar()->value(), 0);
        QCOMPARE(Access::ColSel(f.w), int16_t(3));
        QCOMPARE(c.dbgrdDati->SelStartCol(), 3);
        QCOMPARE(c.dbgrdDati->SelEndCol(), 3);
    }

    void clearMarksEveryLocation()
    {
        Fixture f;
        QVERIFY(f.Open());
        const CodeMemControls c(f.w);
        ClickHeader(f.w, 4);
        f.Key(Qt::Key_Delete);
        const QList<CodeRow> rows = f.Rows();
        // The clear writes a blank into every one of the 1000 locations, empty ones included, and
        // marks each of them.
        QCOMPARE(Column(rows, 4), QStringList(QVector<QString>(1000, " ").toList()));
        QCOMPARE(MarkedLocations(rows), AllLocations());
        // rows[1] is location 2, whose image set A.
        QCOMPARE(rows[1].ChA, QString("X")); // other columns untouched
        QVERIFY(Access::Modificato(f.w));
        QCOMPARE(c.dbgrdDati->currentIndex().row(), 0);
        // The look-ups see the result.
        Access::Dati(f.w).rsRic->FindFirst("ChD='X'");
        QVERIFY(Access::Dati(f.w).rsRic->NoMatch());
    }

    void cutThenPasteGivesTheColumnBack()
    {
        Fixture f;
        QVERIFY(f.Open());
        const CodeMemControls c(f.w);
        // A cut copies the column into the clipboard first and then clears it the way Delete does.
        ClickHeader(f.w, 2);
        QStringList old = Column(f.Rows(), 2);
        f.Key(Qt::Key_X);
        QVERIFY(Access::BufPieno(f.w));
        QList<CodeRow> rows = f.Rows();
        QCOMPARE(Column(rows, 2), QStringList(QVector<QString>(1000, " ").toList()));
        QCOMPARE(MarkedLocations(rows), AllLocations());
        QCOMPARE(c.dbgrdDati->currentIndex().row(), 0);

        f.Key(Qt::Key_V);
        // old[4] is location 5, whose CHB the fixture set to the empty text.
        old[4] = " "; // the empty text is copied as a blank
        rows = f.Rows();
        QCOMPARE(Column(rows, 2), old);
        QCOMPARE(rows[1].ChB, QString("X"));
        // rows[11] is location 12, the code-0 location whose CHB was set before the cut.
        QCOMPARE(rows[11].ChB, QString("X")); // empty locations too
        QCOMPARE(MarkedLocations(rows), AllLocations());
        // A paste can be repeated; the clipboard stays.
        f.Key(Qt::Key_V);
        QVERIFY(Access::BufPieno(f.w));
        QCOMPARE(Column(f.Rows(), 2), old);
    }

    void copyChangesNothingThenPastesIntoAnotherColumn()
    {
        Fixture f;
        QVERIFY(f.Open());
        const CodeMemControls c(f.w);
        ClickHeader(f.w, 1);
        // The current cell sits on row 10 (location 11) before the copy, so the check below can
        // tell that the copy re-reads nothing.
        c.dbgrdDati->selectionModel()->setCurrentIndex(c.rsDati->index(10, 1), QItemSelectionModel::NoUpdate);
        const QList<CodeRow> before = f.Rows();
        f.Key(Qt::Key_C);
        QCOMPARE(f.Rows(), before);
        QVERIFY(Access::BufPieno(f.w));
        QVERIFY(!Access::Modificato(f.w));
        QCOMPARE(c.dbgrdDati->currentIndex().row(), 10); // no requery
        QCOMPARE(Access::Dati(f.w).rsCod->Fields("LocMem").Value().toInt(), 11);
        // BufCol counts rows from zero: 1 is location 2 with A set, 8 is location 9 whose CHA
        // holds the empty text, and 4 is location 5 without A.
        QCOMPARE(Access::BufCol(f.w, 1), QString("X"));
        QCOMPARE(Access::BufCol(f.w, 8), QString(" ")); // the empty text
        QCOMPARE(Access::BufCol(f.w, 4), QString(" "));

        // Pasted location by location into CHD.
        ClickHeader(f.w, 4);
        f.Key(Qt::Key_V);
        QStringList expected = Column(before, 1);
        // Location 9's empty CHA reaches CHD as a blank.
        expected[8] = " ";
        const QList<CodeRow> rows = f.Rows();
        QCOMPARE(Column(rows, 4), expected);
        // The paste leaves the source column as it was.
        QCOMPARE(Column(rows, 1), Column(before, 1));
        QCOMPARE(MarkedLocations(rows), AllLocations());
        QVERIFY(Access::Modificato(f.w));
    }

    void databaseFailurePartWay()
    {
        Fixture f;
        QVERIFY(f.Open());
        ClickHeader(f.w, 1);
        f.Key(Qt::Key_C);
        QVERIFY(Access::BufPieno(f.w));
        // The trigger aborts only the update of location 500, so the cut of CHB fails after
        // writing locations 1 to 499.
        Access::Dati(f.w).dbCod->Execute("CREATE TRIGGER refuse BEFORE UPDATE ON Codici WHEN OLD.LocMem=500 "
                                 "BEGIN SELECT RAISE(ABORT, 'row refused'); END");
        ClickHeader(f.w, 2);
        f.Key(Qt::Key_X);
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].icon, MsgIcon::None);
        QCOMPARE(f.boxes.shown[0].buttons, MsgButtons::OK);
        QVERIFY(!f.boxes.shown[0].text.isEmpty());
        // Rows written before the failure stay written and marked; the rest is untouched.
        const QList<CodeRow> rows = f.Rows();
        QList<int> upTo499;
        for (int i = 1; i < 500; ++i)
            upTo499 << i;
        QCOMPARE(MarkedLocations(rows), upTo499);
        // rows[1] is location 2, whose CHB was set before the cut and is now blank.
        QCOMPARE(rows[1].ChB, QString(" "));
        QVERIFY(Access::Modificato(f.w));
        // A clipboard that holds part of a column is not pasted.
        QVERIFY(!Access::BufPieno(f.w));
        f.Key(Qt::Key_V);
        // The paste also marks no further row, so the rows stay as the failed cut left them.
        QCOMPARE(f.Rows(), rows);
        // The next operation works on a recordset of its own.
        Access::Dati(f.w).dbCod->Execute("DROP TRIGGER refuse");
        f.Key(Qt::Key_Delete);
        QCOMPARE(MarkedLocations(f.Rows()), AllLocations());
        // The Delete runs without a second message box, so the failure did not carry over.
        QCOMPARE(f.boxes.shown.size(), 1);
    }
};

QTEST_MAIN(TestColumnOps)
#include "test_columnops.moc"
