// The code grid of the code-memory window: the cell action (toggle and mark, memory type 1, a
// database failure), the column selection rule, typing into cells and the code-column lock, and
// the mouse wheel through the hook.
#include "codedb/CodeDatabase.h"
#include "codemem/frmDatiPalm.h"
#include "controls/ButtonKeys.h"
#include "controls/DataGrid.h"
#include "dialogs/frmMemCod.h"
#include "modules/BasLingua.h"
#include "modules/BasMouse.h"
#include "support/CodeDbFixture.h"
#include "support/CodeMemRig.h"
#include "support/ScriptedFileDialogs.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/frmDatiPalmTestAccess.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>
#include <QtTest/qtestspontaneevent.h>

namespace {

using Access = frmDatiPalmTestAccess;

// Writes a field of a location through a database handle of its own (the window's recordsets
// and current row are not touched).
void SetField(const QString &file, int loc, const QString &field, const QVariant &value)
{
    auto db = DBEngine::Instance().OpenDatabase(file, PasswordDati);
    auto rs = db->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
    rs->FindFirst(QStringLiteral("LocMem=%1").arg(loc));
    QVERIFY(!rs->NoMatch());
    rs->Edit();
    rs->Fields(field) = value;
    rs->Update();
    db->Close();
}

void Wheel(QWidget *to, int rotation)
{
    QWheelEvent e(QPointF(20, 20), to->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, rotation), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&e);
    QCoreApplication::sendEvent(to, &e);
}

int Marked(const QList<CodeRow> &rows)
{
    int n = 0;
    for (const CodeRow &r : rows)
        n += r.DaAggior;
    return n;
}

// The user types `text` into the grid's current cell (its first key opens the cell's editor) and
// presses Enter; false when no editor opened.
bool TypeInto(frmDatiPalm *w, const QString &text)
{
    const CodeMemControls c(w);
    QTest::keyClick(c.dbgrdDati, text.at(0).toLatin1());
    QLineEdit *editor = nullptr;
    for (QLineEdit *e : c.dbgrdDati->findChildren<QLineEdit *>())
        if (e->isVisible())
            editor = e;
    if (!editor)
        return false;
    QTest::keyClicks(editor, text.mid(1));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the editor hands its text over once the key is done
    return true;
}

// The grid's current cell moved there as the arrow keys move it (no cell action).
void MakeCurrent(frmDatiPalm *w, int row, int column)
{
    const CodeMemControls c(w);
    c.dbgrdDati->setCurrentIndex(c.rsDati->index(row, column));
    c.dbgrdDati->setFocus();
}

} // namespace

class TestCodeGrid : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        CaricaLingua(2);
        InstallButtonKeys(); // as the program does at start-up
    }

    void cellAction_data()
    {
        QTest::addColumn<int>("loc");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("after"); // the channel afterwards; empty: nothing changes
        QTest::newRow("location number of a code") << 1 << 0 << QString();
        QTest::newRow("code column of a code") << 1 << 5 << QString();
        QTest::newRow("enabled channel") << 2 << 2 << " ";
        QTest::newRow("channel not enabled") << 1 << 3 << "X";
        QTest::newRow("channel holding the empty text") << 3 << 3 << "X";
        QTest::newRow("channel D") << 1 << 4 << "X";
    }
    void cellAction()
    {
        QFETCH(int, loc);
        QFETCH(int, column);
        QFETCH(QString, after);
        CodeMemFixture f;
        f.rig.memory[0] = Image(101, 0x01, 0);
        f.rig.memory[1] = Image(202, 0x02, 0);
        f.rig.memory[2] = Image(303, 0x00, 0);
        QVERIFY(f.Open());
        frmDatiPalm *w = f.w;
        const CodeMemControls c(w);
        SetField(Access::Dati(w).FileName, 3, "ChC", "");
        const QList<CodeRow> before = f.Rows();

        ClickCell(w, loc - 1, column);
        QCOMPARE(c.dbgrdDati->currentIndex(), c.rsDati->index(loc - 1, column));
        const QList<CodeRow> rows = f.Rows();
        if (after.isEmpty()) {
            QCOMPARE(rows, before);
            QVERIFY(!Access::Modificato(w));
        } else {
            CodeRow expected = before[loc - 1];
            const QString field = c.rsDati->ColumnField(column);
            (field == "ChA" ? expected.ChA : field == "ChB" ? expected.ChB : field == "ChC" ? expected.ChC : expected.ChD) =
                after;
            expected.DaAggior = true;
            QCOMPARE(rows[loc - 1], expected);
            QCOMPARE(Marked(rows), 1);
            QVERIFY(Access::Modificato(w));
            QCOMPARE(Cell(w, loc - 1, column), after);
        }
        QVERIFY(f.boxes.shown.isEmpty());
        QVERIFY(!Access::MemoriseDialog(w));
        QVERIFY(w->isEnabled());
    }

    void toggleTwice()
    {
        CodeMemFixture f;
        f.rig.memory[6] = Image(707, 0x01, 0);
        QVERIFY(f.Open());
        frmDatiPalm *w = f.w;
        ClickCell(w, 6, 1);
        CodeRow r = f.Rows()[6];
        QCOMPARE(r.ChA, QString(" "));
        QVERIFY(r.DaAggior);
        ClickCell(w, 6, 1);
        r = f.Rows()[6];
        QCOMPARE(r.ChA, QString("X"));
        QVERIFY(r.DaAggior);
        QVERIFY(Access::Modificato(w));
        QCOMPARE(Cell(w, 6, 1), QString("X"));
        QCOMPARE(Access::Dati(w).rsCod->Fields("LocMem").Value().toInt(), 7);
    }

    void cellActionDatabaseFailure()
    {
        // The engine refuses the row: the error is shown and the row keeps what it had.
        CodeMemFixture f;
        f.rig.memory[0] = Image(101, 0x01, 0);
        QVERIFY(f.Open());
        frmDatiPalm *w = f.w;
        const CodeMemControls c(w);
        Access::Dati(w).dbCod->Execute("CREATE TRIGGER refuse BEFORE UPDATE ON Codici WHEN OLD.LocMem=1 "
                               "BEGIN SELECT RAISE(ABORT, 'row refused'); END");
        const CodeRow before = f.Rows()[0];
        ClickCell(w, 0, 2);
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].icon, MsgIcon::None);
        QVERIFY(!f.boxes.shown[0].text.isEmpty());
        QCOMPARE(f.Rows()[0], before);
        QCOMPARE(Cell(w, 0, 2), QString(" "));
        QCOMPARE(Access::Dati(w).rsCod->EditMode(), dbEditNone);
        // The grid goes on working.
        ClickCell(w, 1, 5);
        QCOMPARE(c.dbgrdDati->currentIndex().row(), 1);
    }

    void memoryType1()
    {
        CodeMemFixture f;
        f.rig.memory[0] = Image(101, 0x01, 0); // CHA on
        f.rig.memory[4] = Image(123, 0x01, 0); // 123 with CHA
        f.rig.memory[7] = Image(123, 0x00, 0); // 123 again, no channel
        f.rig.memory[8] = Image(999, 0x00, 0);
        QVERIFY(f.Open());
        frmDatiPalm *w = f.w;
        Access::SetTipoMem(w, 1);

        // A second channel in a row that has one: refused, but the row is marked.
        ClickCell(w, 0, 2);
        QList<CodeRow> rows = f.Rows();
        QCOMPARE(rows[0].ChB, QString(" "));
        QVERIFY(rows[0].DaAggior);
        QVERIFY(Access::Modificato(w));
        // Code 123 already has CHA at location 5.
        ClickCell(w, 7, 1);
        rows = f.Rows();
        QCOMPARE(rows[7].ChA, QString(" "));
        QVERIFY(rows[7].DaAggior);
        // CHB of code 123 is free.
        ClickCell(w, 7, 2);
        QCOMPARE(f.Rows()[7].ChB, QString("X"));
        // Switching off is the same in every type.
        ClickCell(w, 0, 1);
        QCOMPARE(f.Rows()[0].ChA, QString(" "));
        ClickCell(w, 8, 1);
        QCOMPARE(f.Rows()[8].ChA, QString("X"));
        // A channel switched on by a click is seen by the next look-up: CHB of 123 is now taken.
        ClickCell(w, 4, 1); // location 5: off
        ClickCell(w, 4, 2); // location 5: CHB of 123 is held by location 8
        QCOMPARE(f.Rows()[4].ChB, QString(" "));
    }

    void selectionRule_data()
    {
        QTest::addColumn<QList<int>>("headers"); // clicked in order; a negative number: Shift+click
        QTest::addColumn<int>("tipoMem");
        QTest::addColumn<int>("colSel");
        QTest::newRow("CHB") << QList<int>{2} << 2 << 2;
        QTest::newRow("CHD after CHA") << QList<int>{1, 4} << 2 << 4;
        QTest::newRow("CHA and CHB together") << QList<int>{3, 1, -2} << 2 << -1;
        QTest::newRow("location numbers") << QList<int>{3, 0} << 2 << -1;
        QTest::newRow("transmitter codes") << QList<int>{3, 5} << 2 << -1;
        QTest::newRow("another memory type") << QList<int>{2} << 1 << -1;
    }
    void selectionRule()
    {
        QFETCH(QList<int>, headers);
        QFETCH(int, tipoMem);
        QFETCH(int, colSel);
        CodeMemFixture f;
        QVERIFY(f.Open());
        frmDatiPalm *w = f.w;
        const CodeMemControls c(w);
        Access::SetTipoMem(w, int16_t(tipoMem));
        for (int h : headers)
            ClickHeader(w, std::abs(h), h < 0 ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(Access::ColSel(w), int16_t(colSel));
        if (colSel > 0) {
            QCOMPARE(c.dbgrdDati->SelStartCol(), colSel);
            QCOMPARE(c.dbgrdDati->SelEndCol(), colSel);
        } else {
            QVERIFY(!c.dbgrdDati->selectionModel()->hasSelection());
        }
        // A click on a cell removes the column selection.
        ClickCell(w, 3, 0);
        QCOMPARE(Access::ColSel(w), int16_t(-1));
    }

    void typingAndCodeColumnLock()
    {
        CodeMemFixture f;
        f.rig.memory[1] = Image(202, 0x01, 0);
        f.rig.memory[2] = Image(303, 0x01, 0);
        QVERIFY(f.Open());
        frmDatiPalm *w = f.w;
        const CodeMemControls c(w);

        // The code column is typed into while the current cell has not left it.
        ClickCell(w, 1, 5);
        c.dbgrdDati->setFocus();
        QVERIFY(!Access::Modificato(w));
        QVERIFY(TypeInto(w, "4242"));
        CodeRow r = f.Rows()[1];
        QCOMPARE(r.CodTrasm, QString("4242"));
        QVERIFY(r.DaAggior); // marked for the save
        QVERIFY(Access::Modificato(w));
        QCOMPARE(Cell(w, 1, 5), QString("4242"));
        Access::Dati(w).rsRic->FindFirst("CodTrasm='4242'"); // the look-ups see it
        QVERIFY(!Access::Dati(w).rsRic->NoMatch());

        // A value that the table refuses is not shown to the user and changes nothing.
        MakeCurrent(w, 1, 1);
        c.lblMessage->setText("old");
        QVERIFY(TypeInto(w, "abc"));
        QCOMPARE(f.Rows()[1].ChA, QString("X"));
        QVERIFY(f.boxes.shown.isEmpty());

        // Having left the code column, it cannot be typed into any more.
        ClickCell(w, 2, 5);
        QVERIFY(c.lblMessage->text().isEmpty());
        QVERIFY(c.dbgrdDati->ColumnLocked(5));
        c.dbgrdDati->setFocus();
        QVERIFY(!TypeInto(w, "77"));
        QCOMPARE(f.Rows()[2].CodTrasm, QString("303"));
        // Nor can the location numbers, ever; the channel columns can.
        ClickCell(w, 1, 0);
        c.dbgrdDati->setFocus();
        QVERIFY(!TypeInto(w, "12"));
        MakeCurrent(w, 2, 3);
        QVERIFY(TypeInto(w, "X"));
        const QList<CodeRow> rows = f.Rows();
        QCOMPARE(rows[1].LocMem, 2);
        QCOMPARE(rows[2].ChC, QString("X"));
        QVERIFY(rows[2].DaAggior);
    }

    // What the user types into a cell reaches the memory at the next save when it changed the
    // row, and only then.
    void typedEditIsSaved_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("store"); // empty: nothing is sent
        QTest::newRow("code") << 5 << "4242" << QByteArray::fromHex("264D4D000010922D012D0000");
        QTest::newRow("channel switched on") << 3 << "X" << QByteArray::fromHex("264D4D000000CA2D052D0000");
        QTest::newRow("channel as it stands") << 1 << "X" << QByteArray();
        QTest::newRow("value the table refuses") << 2 << "XY" << QByteArray();
        QTest::newRow("location number") << 0 << "12" << QByteArray();
    }
    void typedEditIsSaved()
    {
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(QByteArray, store);
        CodeMemFixture f;
        f.rig.memory[1] = Image(202, 0x01, 0);
        QVERIFY(f.Open());
        frmDatiPalm *w = f.w;
        const CodeMemControls c(w);
        const QList<CodeRow> before = f.Rows();
        MakeCurrent(w, 1, column);
        TypeInto(w, typed);
        QCOMPARE(Marked(f.Rows()), store.isEmpty() ? 0 : 1);
        if (store.isEmpty())
            QCOMPARE(f.Rows(), before);

        QTest::mouseClick(c.cmdSalva, Qt::LeftButton);
        QVERIFY(f.Gone());
        QCOMPARE(f.rig.Stores(), store.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{store});
        QCOMPARE(f.boxes.texts(), QStringList{"DATA TRANSFERED"});
    }

    // Tab and Shift+Tab leave the grid for the window's other controls, also from a cell being
    // typed into (the typed text is kept); so FILE CSV, which has no access key, is in reach of
    // the keyboard, and Enter presses it.
    void tabLeavesTheGrid_data()
    {
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("typing");
        QTest::newRow("Tab") << false << false;
        QTest::newRow("Shift+Tab") << true << false;
        QTest::newRow("Tab while typing into a cell") << false << true;
        QTest::newRow("Shift+Tab while typing into a cell") << true << true;
    }
    void tabLeavesTheGrid()
    {
        QFETCH(bool, back);
        QFETCH(bool, typing);
        CodeMemFixture f;
        f.rig.memory[1] = Image(202, 0x01, 0);
        ScriptedFileDialogs dialogs;
        QVERIFY(f.Open());
        frmDatiPalm *w = f.w;
        const CodeMemControls c(w);
        DataGrid *g = c.dbgrdDati;
        g->setCurrentIndex(c.rsDati->index(1, 2));
        g->setFocus();
        QWidget *from = g;
        if (typing) {
            QTest::keyClick(g, 'Z');
            from = QApplication::focusWidget();
            QVERIFY(from && g->isAncestorOf(from)); // the cell's editor
        }
        if (back)
            QTest::keyClick(from, Qt::Key_Backtab, Qt::ShiftModifier);
        else
            QTest::keyClick(from, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), back ? c.cmdCSV : c.cmdSalva);
        QVERIFY(!FrmWheel); // the grid has lost the focus
        QCoreApplication::processEvents();
        QCOMPARE(Cell(w, 1, 2), QString(typing ? "Z" : " "));
        if (back) {
            QTest::keyClick(c.cmdCSV, Qt::Key_Return);
            QCOMPARE(dialogs.shown.size(), 1); // the export asks for its file (and is cancelled)
        }
        QVERIFY(f.boxes.shown.isEmpty());
    }

    void mouseWheel()
    {
        CodeMemFixture f;
        QVERIFY(f.Open());
        frmDatiPalm *w = f.w;
        const CodeMemControls c(w);
        DataGrid *g = c.dbgrdDati;
        QWidget *cells = g->viewport();
        // The first row of the view (the last rows are shown with the bottom row at the bottom).
        auto Top = [g] { return g->verticalScrollBar()->value(); };
        g->setFocus();
        QCOMPARE(FrmWheel.data(), w);
        QCOMPARE(Top(), 0);

        Wheel(cells, 120); // at the top: nothing
        QCOMPARE(Top(), 0);
        Wheel(cells, -120);
        QCOMPARE(Top(), 1);
        Wheel(cells, -240); // one row per message, whatever the rotation
        QCOMPARE(Top(), 2);
        Wheel(cells, -1);
        QCOMPARE(Top(), 3);
        Wheel(cells, 240);
        QCOMPARE(Top(), 2);
        Wheel(cells, 0);
        QCOMPARE(Top(), 2);
        Wheel(g->verticalScrollBar(), -120);
        QCOMPARE(Top(), 3);
        g->scrollToBottom();
        const int bottom = Top();
        Wheel(cells, -120);
        QCOMPARE(Top(), bottom);
        Wheel(cells, 120);
        QCOMPARE(Top(), bottom - 1);

        // The typing editor is part of the grid: the hook stays.
        g->setCurrentIndex(c.rsDati->index(bottom + 1, 2));
        g->setFocus();
        QTest::keyClick(g, Qt::Key_F2);
        QVERIFY(g->findChild<QLineEdit *>());
        QCOMPARE(FrmWheel.data(), w);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

        // The focus elsewhere: unhooked, and the grid does not move on the wheel by itself.
        c.cmdCSV->setFocus();
        QVERIFY(!FrmWheel);
        const int top = Top();
        Wheel(cells, -120);
        Wheel(cells, 120);
        QCOMPARE(Top(), top);
        g->setFocus();
        QCOMPARE(FrmWheel.data(), w);
    }
};

QTEST_MAIN(TestCodeGrid)
#include "test_codegrid.moc"
