// The delete-range dialog: the range checks, the live check of the boxes, All, the virtual-code
// question, compaction, blanking with the trimming of the empty tail, and the installer-number
// mode.
#include "codedb/CodeDatabase.h"
#include "dialogs/frmElimCod.h"
#include "modules/BasLingua.h"
#include "support/CodeDbFixture.h"
#include "support/DialogOwner.h"
#include "support/DialogTables.h"
#include "support/DialogTestAccess.h"
#include "support/ScriptedMessageBoxes.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

namespace {

using Access = DialogTestAccess;

} // namespace

class TestFrmElimCod : public QObject, DialogFixture<frmElimCod> {
    Q_OBJECT
private slots:
    void initTestCase() { CaricaLingua(2); }
    void init() { Begin(); }
    void cleanup() { End(); }

    void captions_data();
    void captions();
    void rangeChecks_data();
    void rangeChecks();
    void liveCheck_data();
    void liveCheck();
    void allLocations_data();
    void allLocations();
    void virtualCodesQuestion();
    void compaction_data();
    void compaction();
    void blanking_data();
    void blanking();
    void blankingMarksTheUserFields();
    void installerNumbersAlwaysCompact();

private:
    frmElimCod *Open(const QList<CodeRow> &rows, int16_t memType = 2)
    {
        // The table has to be in place before the dialog is shown. The checks later compare
        // owner->Table() with before, row for row, so before must hold these rows.
        SetTable(rows);
        // memType 2 is the location mode and 3 the installer-number mode, as the captions test
        // shows. Delete works on dlg, not on the returned pointer, so a test that opens a second
        // dialog must assign dlg itself.
        return Show(owner->NewElim(memType));
    }
    // Types the range, ticks Compress as asked and clicks OK.
    void Delete(const QString &from, const QString &to, bool compress)
    {
        const ElimCodControls c(dlg);
        // keyClicks sends real key events, so the live check of each box runs on every character.
        // The pasted paths below use setText instead.
        QTest::keyClicks(c.txtLocIn, from);
        QTest::keyClicks(c.txtLocFine, to);
        // In installer mode the box is hidden, and ticking it here still has no effect there;
        // installerNumbersAlwaysCompact covers that case.
        c.chkCompatta->setChecked(compress);
        QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    }
};

void TestFrmElimCod::captions_data()
{
    QTest::addColumn<int>("memType");
    QTest::addColumn<QStringList>("texts");  // title, from, to, All
    QTest::addColumn<bool>("compressBox");
    // Each row lists the title, the two box labels and the All button caption, then whether
    // Compress is visible.
    QTest::newRow("locations") << 2 << QStringList{"Delete codes", "Memory location from:", "to:", "&All locations"} << true;
    QTest::newRow("installer numbers")
        << 3 << QStringList{"Installer code list", "From number:", "to:", "&All installers"} << false;
}

void TestFrmElimCod::captions()
{
    QFETCH(int, memType);
    QFETCH(QStringList, texts);
    QFETCH(bool, compressBox);
    // Locations(10, 1, 10) builds ten locations with codes from 1 to 10.
    frmElimCod *d = Open(Locations(10, 1, 10), int16_t(memType));
    QVERIFY(d);
    const ElimCodControls c(d);
    QCOMPARE(QStringList({d->windowTitle(), c.lblLocIn->text(), c.lblLocFine->text(), c.cmdTutte->text()}), texts);
    QCOMPARE(c.chkCompatta->text(), QStringLiteral("Compress"));
    // The Compress box appears only in location mode, and it always starts unticked.
    QCOMPARE(c.chkCompatta->isVisible(), compressBox);
    QVERIFY(!c.chkCompatta->isChecked());
    QCOMPARE(c.cmdOK->text(), QStringLiteral("&OK"));
    QCOMPARE(c.cmdAnnulla->text(), QStringLiteral("&CANCEL"));
    // The start box takes four characters and the end box nine, so only the end box can receive
    // the long values in liveCheck.
    QCOMPARE(c.txtLocIn->maxLength(), 4);
    QCOMPARE(c.txtLocFine->maxLength(), 9);
    QCOMPARE(d->focusWidget(), c.txtLocIn);
    QCOMPARE(d->size(), QSize(544, 124));
}

void TestFrmElimCod::rangeChecks_data()
{
    QTest::addColumn<int>("memType");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("pasted");
    // Every case runs in both modes. Only the message entry changes: the installer entries when
    // memType is 3, the location entries otherwise.
    for (int memType : {2, 3}) {
        const bool inst = memType == 3;
        // An empty start and a zero start give the same entry. An empty end gives that entry too,
        // but with the focus in the end box.
        QTest::addRow("%d: empty start", memType) << memType << "" << "" << (inst ? 252 : 111) << "txtLocIn" << false;
        QTest::addRow("%d: zero start", memType) << memType << "0" << "5" << (inst ? 252 : 111) << "txtLocIn" << false;
        QTest::addRow("%d: empty end", memType) << memType << "5" << "" << (inst ? 252 : 111) << "txtLocFine" << false;
        QTest::addRow("%d: end before start", memType) << memType << "8" << "7" << (inst ? 253 : 112) << "txtLocIn"
                                                     << false;
        // The start is looked up first, even when the end does not exist either.
        QTest::addRow("%d: no start", memType) << memType << "11" << "12" << (inst ? 254 : 113) << "txtLocIn" << false;
        // A table of ten has no location 11, so the end box is blamed even though the start
        // exists.
        QTest::addRow("%d: no end", memType) << memType << "5" << "11" << (inst ? 255 : 114) << "txtLocFine" << false;
        // Below any value: it passes the check while typing and gets the message of a value
        // below 1 on OK.
        QTest::addRow("%d: end pasted below any value", memType)
            << memType << "5" << "-1e999999" << (inst ? 252 : 111) << "txtLocFine" << true;
    }
}

void TestFrmElimCod::rangeChecks()
{
    QFETCH(int, memType);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, entry);
    QFETCH(QString, box);
    QFETCH(bool, pasted);
    frmElimCod *d = Open(Locations(10, 1, 10), int16_t(memType));
    QVERIFY(d);
    const ElimCodControls c(d);
    if (pasted) {
        c.txtLocIn->setText(from);
        c.txtLocFine->setText(to);
        QCOMPARE(c.txtLocFine->text(), to);
        QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    } else {
        Delete(from, to, false);
    }
    // Whichever check fails, the dialog shows its message in the label and puts the focus in the
    // box at fault with all its text selected. It shows no message box, reports nothing to the
    // owner and leaves the table untouched.
    QCOMPARE(c.lblMessage->text(), MsgLingua[entry]);
    QLineEdit *focus = d->findChild<QLineEdit *>(box);
    QCOMPARE(d->focusWidget(), focus);
    QCOMPARE(focus->selectedText(), focus->text());
    QVERIFY(owner->events.isEmpty());
    QVERIFY(boxes->shown.isEmpty());
    QCOMPARE(owner->Table(), before);
    // The next character key anywhere empties the label.
    QTest::keyClick(c.cmdTutte, Qt::Key_X);
    QCOMPARE(c.lblMessage->text(), QString());
}

void TestFrmElimCod::liveCheck_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("message");
    for (const char *box : {"txtLocIn", "txtLocFine"}) {
        // Over 1000, the last character is dropped and "MAX 1000!!" appears. 5000 becomes 500, and
        // 1001 becomes 100. Up to 1000 the text stays as it is, leading zeros included, as with
        // 0012.
        QTest::addRow("%s 5000", box) << box << "5000" << "500" << true;
        QTest::addRow("%s 1000", box) << box << "1000" << "1000" << false;
        QTest::addRow("%s 1001", box) << box << "1001" << "100" << true;
        QTest::addRow("%s 0012", box) << box << "0012" << "0012" << false;
    }
    // The end box takes nine characters: each one too many goes in turn.
    QTest::newRow("txtLocFine 999999999") << "txtLocFine" << "999999999" << "999" << true;
    QTest::newRow("txtLocFine 000001000") << "txtLocFine" << "000001000" << "000001000" << false;
    // Too large for any value: above the limit like any other number, no overflow.
    QTest::newRow("txtLocFine 1e999") << "txtLocFine" << "1e999" << "1" << true;
}

void TestFrmElimCod::liveCheck()
{
    QFETCH(QString, box);
    QFETCH(QString, pasted);
    QFETCH(QString, text);
    QFETCH(bool, message);
    // The live check is the same in both modes, so only the default location mode is tried.
    frmElimCod *d = Open(Locations(10, 1, 10));
    QVERIFY(d);
    const ElimCodControls c(d);
    QLineEdit *e = d->findChild<QLineEdit *>(box);
    e->setText(pasted);
    QCOMPARE(e->text(), text);
    QCOMPARE(c.lblMessage->text(), message ? QStringLiteral("MAX 1000!!") : QString());
}

void TestFrmElimCod::allLocations_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    // With no rows, All leaves both boxes empty. Otherwise it writes 1 and the row count, for
    // example 1 and 39.
    QTest::newRow("empty table") << 0 << "" << "";
    QTest::newRow("1 to 39") << 39 << "1" << "39";
    QTest::newRow("1 to 1000") << 1000 << "1" << "1000";
}

void TestFrmElimCod::allLocations()
{
    QFETCH(int, rows);
    QFETCH(QString, from);
    QFETCH(QString, to);
    frmElimCod *d = Open(Locations(rows, 1, rows));
    QVERIFY(d);
    const ElimCodControls c(d);
    // All only fills the boxes: it neither closes the dialog nor shows a box.
    QTest::mouseClick(c.cmdTutte, Qt::LeftButton);
    QCOMPARE(c.txtLocIn->text(), from);
    QCOMPARE(c.txtLocFine->text(), to);
    QVERIFY(owner->events.isEmpty());
    QVERIFY(boxes->shown.isEmpty());
}

void TestFrmElimCod::virtualCodesQuestion()
{
    QList<CodeRow> rows = Locations(10, 1, 10);
    // Location 5 is the only virtual code, and it lies inside the range 4 to 6 used below.
    rows[4].CodVirt = "X";
    frmElimCod *d = Open(rows);
    QVERIFY(d);
    const ElimCodControls c(d);

    // The scripted answers feed the question box. No keeps the dialog loaded and writes nothing.
    boxes->answers = {MsgResult::No};
    Delete("4", "6", false);
    QCOMPARE(boxes->texts(), QStringList{"Virtual codes have been chosen!\r\nContinue ?"});
    QCOMPARE(boxes->shown[0].buttons, MsgButtons::YesNo);
    QCOMPARE(boxes->shown[0].icon, MsgIcon::Question);
    QVERIFY(owner->events.isEmpty());
    QVERIFY(Access::IsLoaded(d));
    QCOMPARE(owner->Table(), before);

    boxes->answers = {MsgResult::Yes};
    // The boxes still hold 4 to 6, so the second OK asks again, and the Yes answer lets the
    // blanking run.
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    QCOMPARE(boxes->shown.size(), 2);
    QCOMPARE(owner->Modals(), QList<int>{1});
    const QList<CodeRow> after = owner->Table();
    // Without Compress the row count stays at 10. The blanked row keeps its virtual code.
    QCOMPARE(after.size(), 10);
    QCOMPARE(after[4], Blanked(before[4]));
    QCOMPARE(after[4].CodVirt, QStringLiteral("X"));

    // A range without virtual codes asks nothing.
    dlg = owner->NewElim();
    QVERIFY(dlg->Place(0, 0));
    Delete("7", "9", false);
    // No new box is shown, and Modals gains a second result of 1.
    QCOMPARE(boxes->shown.size(), 2);
    QCOMPARE(owner->Modals(), (QList<int>{1, 1}));
}

void TestFrmElimCod::compaction_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("barMax");
    // For partial ranges, barMax equals the rows left: 1000 − 10 = 990, and 1000 − 1 = 999. The
    // whole-table row expects 1000 instead.
    QTest::newRow("10 to 19") << "10" << "19" << 10 << 10 << 990;
    QTest::newRow("991 to 1000") << "991" << "1000" << 991 << 10 << 990;
    QTest::newRow("one location") << "7" << "7" << 7 << 1 << 999;
    // 2.5 becomes 2 and 3.5 becomes 4.
    QTest::newRow("halves to even: 2.5 to 3.5") << "2.5" << "3.5" << 2 << 3 << 997;
    QTest::newRow("whole table") << "1" << "1000" << 1 << 1000 << 1000;
}

void TestFrmElimCod::compaction()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, first);
    QFETCH(int, removed);
    QFETCH(int, barMax);
    // Compaction is tried on a full table of 1000 used locations so the moved rows can be checked
    // one by one.
    frmElimCod *d = Open(Locations(1000, 1, 1000));
    QVERIFY(d);
    const ElimCodControls c(d);
    QList<int> bar;
    // The bar state is captured when Chiudi is emitted, while the dialog still exists. After
    // closing, its controls may be gone.
    connect(d, &DialogFrame::Chiudi, d, [&] { bar = {c.Bar->minimum(), c.Bar->maximum(), c.Bar->value()}; });
    c.txtLocIn->setText(from);
    c.txtLocFine->setText(to);
    c.chkCompatta->setChecked(true);
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);

    QCOMPARE(owner->Modals(), QList<int>{1});
    // The bar always ends full: value equals maximum, which starts from 0.
    QCOMPARE(bar, (QList<int>{0, barMax, barMax}));
    const QList<CodeRow> after = owner->Table();
    QCOMPARE(after.size(), 1000 - removed);
    for (int i = 0; i < after.size(); ++i) {
        // Rows before the range keep their index, and later rows come from removed places further
        // on. With 10 to 19, after[9] is before[19], renumbered to location 10. For 991 to 1000
        // the loop ends at index 989, so no row is rewritten.
        CodeRow expected = before[i < first - 1 ? i : i + removed];
        // Rows before the range are not written; every later row moves down and is marked.
        if (i >= first - 1) {
            expected.LocMem = i + 1;
            expected.DaAggior = true;
        }
        QCOMPARE(after[i], expected);
    }
}

void TestFrmElimCod::blanking_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("codesTo");  // codes at 1 to codesTo (or 3 to 5 when 0)
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("rowsLeft");
    // Rows 40 to 50 are emptied, then every row from 40 to the end goes.
    QTest::newRow("codes in 1 to 50, 40 to 50") << 1000 << 50 << "40" << "50" << 39;
    // The last row holds a code: nothing is trimmed.
    QTest::newRow("last row holds a code") << 20 << 20 << "5" << "7" << 20;
    QTest::newRow("range of one") << 20 << 20 << "7" << "7" << 20;
    // Every code in the range: no row is left.
    QTest::newRow("every code") << 10 << 0 << "3" << "5" << 0;
}

void TestFrmElimCod::blanking()
{
    QFETCH(int, count);
    QFETCH(int, codesTo);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, rowsLeft);
    // With codesTo zero, the ten locations hold codes only at 3 to 5, so locations 1 and 2 are
    // empty from the start.
    frmElimCod *d = Open(codesTo ? Locations(count, 1, codesTo) : Locations(count, 3, 5));
    QVERIFY(d);
    const ElimCodControls c(d);
    QList<int> bar;
    connect(d, &DialogFrame::Chiudi, d, [&] { bar = {c.Bar->minimum(), c.Bar->maximum(), c.Bar->value()}; });
    // Compress is unticked, so the range is blanked instead of removed, and then the empty rows at
    // the end are trimmed.
    Delete(from, to, false);

    QCOMPARE(owner->Modals(), QList<int>{1});
    const int in = from.toInt(), fine = to.toInt();
    // When blanking, the bar counts the locations in the range. For 40 to 50 that is 50 − 40 + 1 =
    // 11.
    QCOMPARE(bar, (QList<int>{0, fine - in + 1, fine - in + 1}));
    const QList<CodeRow> after = owner->Table();
    // In the last case, blanking 3 to 5 leaves every row empty, so the trimming also removes
    // locations 1 and 2.
    QCOMPARE(after.size(), rowsLeft);
    for (int i = 0; i < after.size(); ++i) {
        const int loc = i + 1;
        // Rows inside the range equal their blanked form, and every other surviving row is
        // unchanged.
        QCOMPARE(after[i], (loc >= in && loc <= fine) ? Blanked(before[i]) : before[i]);
    }
}

void TestFrmElimCod::blankingMarksTheUserFields()
{
    QList<CodeRow> rows = Locations(4, 1, 4);
    rows[0].NomeUte = "Ann";
    // The fifteen-character fields show what happens when the added "*" pushes a text past fifteen
    // characters.
    rows[0].CogUte = "ABCDEFGHIJKLMNO";
    rows[0].Note = "";
    rows[1].NomeUte = "ABCDEFGHIJKLMNO";
    rows[1].CogUte = "Bo";
    rows[1].Note = "x";
    frmElimCod *d = Open(rows);
    QVERIFY(d);
    Delete("1", "2", false);
    QList<CodeRow> t = owner->Table();
    // Blanking puts "*" in front of the name, surname and note, then keeps fifteen characters.
    // ABCDEFGHIJKLMNO loses its last letter, and an empty note becomes "*".
    QCOMPARE(QStringList({t[0].NomeUte, t[0].CogUte, t[0].Note}), QStringList({"*Ann", "*ABCDEFGHIJKLMN", "*"}));
    QCOMPARE(QStringList({t[1].NomeUte, t[1].CogUte, t[1].Note}), QStringList({"*ABCDEFGHIJKLMN", "*Bo", "*x"}));

    // Blanked once more: a second "*" in front.
    dlg = owner->NewElim();
    QVERIFY(dlg->Place(0, 0));
    Delete("1", "2", false);
    t = owner->Table();
    // Each further blanking adds one more "*" and drops one more trailing letter from a full
    // field.
    QCOMPARE(QStringList({t[0].NomeUte, t[0].CogUte, t[0].Note}), QStringList({"**Ann", "**ABCDEFGHIJKLM", "**"}));
    QCOMPARE(QStringList({t[1].NomeUte, t[1].CogUte, t[1].Note}), QStringList({"**ABCDEFGHIJKLM", "**Bo", "**x"}));
    QCOMPARE(owner->Modals(), (QList<int>{1, 1}));
}

void TestFrmElimCod::installerNumbersAlwaysCompact()
{
    // In installer mode the range is removed even though Compress is hidden and never ticked.
    frmElimCod *d = Open(Locations(10, 1, 10), 3);
    QVERIFY(d);
    const ElimCodControls c(d);
    // The range 3 to 4 removes two of the ten rows.
    QTest::keyClicks(c.txtLocIn, "3");
    QTest::keyClicks(c.txtLocFine, "4");
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    QCOMPARE(owner->Modals(), QList<int>{1});
    const QList<CodeRow> after = owner->Table();
    QCOMPARE(after.size(), 8);
    for (int i = 0; i < 8; ++i) {
        // The remaining eight are renumbered 1 to 8. Rows from the third onward come from two
        // places later and are marked for update; the first two are not.
        QCOMPARE(after[i].LocMem, i + 1);
        QCOMPARE(after[i].CodTrasm, before[i < 2 ? i : i + 2].CodTrasm);
        QCOMPARE(after[i].DaAggior, i >= 2);
    }
}

QTEST_MAIN(TestFrmElimCod)
#include "test_frmelimcod.moc"
