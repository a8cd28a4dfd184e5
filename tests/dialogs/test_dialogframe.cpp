// What the three code-editing dialogs share: the load and its error path, the ways out and the
// event Chiudi, the message label and the keys that empty it, the digit filter, the numeric value
// of a text, and the snapshot that the code-presence test searches.
#include "codedb/CodeDatabase.h"
#include "codedb/CodeRows.h"
#include "controls/ButtonKeys.h"
#include "dialogs/frmAddCod.h"
#include "dialogs/frmElimCod.h"
#include "dialogs/frmMemCod.h"
#include "modules/BasLingua.h"
#include "modules/Module1.h"
#include "support/CodeDbFixture.h"
#include "support/DialogOwner.h"
#include "support/DialogTestAccess.h"
#include "support/ScriptedMessageBoxes.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// A table of ten locations: codes at 1 to 4, the rest empty.
QList<CodeRow> SmallTable()
{
    // Index i holds location i + 1, so rows 0 to 3 get locations 1 to 4 with codes 100 to 103,
    // each marked in the first and third channel positions; rows 4 to 9 stay as EmptyLocations
    // made them.
    QList<CodeRow> rows = EmptyLocations(10);
    for (int i = 0; i < 4; ++i)
        rows[i] = UsedLocation(i + 1, QString::number(100 + i), "X X ");
    return rows;
}

// Any kind other than "add" or "elim" falls through to the memorise dialog built with 7. The kinds
// "addvirt" and "memnoname" are therefore handled by the callers before they reach here.
DialogFrame *NewDialog(DialogOwner &owner, const QString &kind)
{
    if (kind == "add")
        return owner.NewAdd();
    if (kind == "elim")
        return owner.NewElim();
    return owner.NewMem(7);
}

// The memorise dialog with the code-presence test on its snapshot in reach.
class PresenceProbe : public frmMemCod {
public:
    // The qualified call reaches the free function of the same name rather than this member. It
    // searches the recordset the dialog holds in rsRic, passing four single-space strings and the
    // given memory type.
    bool CheckPres(const QString &code, int16_t tipoMem) { return ::CheckPres(*rsRic, code, {" ", " ", " ", " "}, tipoMem); }
};

} // namespace

// Each test builds its own ScriptedMessageBoxes and DialogOwner, so boxes.shown holds only that
// test's message boxes and owner.events only that test's dialog events.
class TestDialogFrame : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The expected texts below, such as "Could not find file", are the ones this language
        // loads.
        CaricaLingua(2);
        // This runs once for the whole run, before any test creates a dialog.
        InstallButtonKeys(); // as the program does at start-up
    }

    void waysOut_data();
    void waysOut();
    void okRaisesOneEventWhileLoaded_data();
    void okRaisesOneEventWhileLoaded();
    void loadFailure_data();
    void loadFailure();
    void digitFilter_data();
    void digitFilter();
    void keysEmptyTheMessage_data();
    void keysEmptyTheMessage();
    void checkPresSeesTheTableAsLoaded();
    void errorAfterRowsWrittenKeepsThem();
};

void TestDialogFrame::waysOut_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("ends");
    // Every dialog kind gets the same five rows, fifteen in all.
    for (const char *kind : {"add", "elim", "mem"}) {
        QTest::addRow("%s cancel", kind) << kind << "cancel" << true;
        QTest::addRow("%s close box", kind) << kind << "close" << true;
        // The add dialog has no cancel button: Esc does nothing there.
        QTest::addRow("%s esc", kind) << kind << "esc" << (QString(kind) != "add");
        // Enter presses the button that has the focus, but no button from a text box.
        QTest::addRow("%s enter on cancel", kind) << kind << "enter on cancel" << true;
        // In every kind, Enter in a text box leaves the dialog open.
        QTest::addRow("%s enter in a box", kind) << kind << "enter in a box" << false;
    }
}

void TestDialogFrame::waysOut()
{
    QFETCH(QString, kind);
    QFETCH(QString, way);
    QFETCH(bool, ends);
    ScriptedMessageBoxes boxes;
    DialogOwner owner;
    owner.MakeTable(SmallTable());
    // This snapshot is taken after the table is made, so the final comparison proves the typed "5"
    // was never stored, whichever way out was taken.
    const QList<CodeRow> before = owner.Table();

    // A QPointer, because a dialog that ends may delete itself; the pointer then reads null
    // instead of dangling.
    QPointer<QWidget> d = NewDialog(owner, kind);
    // Place returns true only when the load succeeded; loadFailure shows the false case.
    QVERIFY(static_cast<DialogFrame *>(d.data())->Place(10, 20));
    d->show();
    // Something typed that an OK would have stored.
    QLineEdit *first = d->findChild<QLineEdit *>(kind == "add" ? "txtNumTrasm" : kind == "elim" ? "txtLocIn" : "txtCodPart");
    QVERIFY(first);
    QTest::keyClicks(first, "5");

    QPushButton *cancel = DialogControls(d).cmdAnnulla;
    if (way == "cancel") {
        QTest::mouseClick(cancel, Qt::LeftButton);
    } else if (way == "close") {
        d->close();
    } else if (way == "esc") {
        QTest::keyClick(first, Qt::Key_Escape);
    } else {
        // Only the focused widget differs between the two Enter rows: the cancel button or the
        // first text box.
        QWidget *focus = way == "enter on cancel" ? static_cast<QWidget *>(cancel) : first;
        // Keyboard focus only takes effect in the active window, so the test waits for activation
        // and checks hasFocus. Without the check, a failed focus would silently send the key
        // elsewhere.
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        focus->setFocus();
        QVERIFY(focus->hasFocus());
        QTest::keyClick(focus, Qt::Key_Return);
    }

    // Ending means exactly one owner event with value 0, raised while the dialog was still loaded,
    // followed by the dialog's release.
    if (ends) {
        QCOMPARE(owner.Modals(), QList<int>{0});
        QVERIFY(owner.events[0].dialogLoaded);
        QVERIFY(DialogOwner::Released(d));
    } else {
        // A dialog that stays open raised nothing and was not released. Nothing else will delete
        // it, so the test does.
        QVERIFY(owner.events.isEmpty());
        QVERIFY(!DialogOwner::Released(d));
        QVERIFY(d->isVisible());
        delete d;
    }
    // In every row no message box appeared and the table is unchanged.
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(owner.Table(), before);
}

void TestDialogFrame::okRaisesOneEventWhileLoaded_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("byEnter"); // Enter on the focused OK instead of a click
    for (const char *kind : {"add", "elim", "mem"}) {
        QTest::addRow("%s", kind) << kind << false;
        QTest::addRow("%s, Enter on OK", kind) << kind << true;
    }
}

void TestDialogFrame::okRaisesOneEventWhileLoaded()
{
    QFETCH(QString, kind);
    QFETCH(bool, byEnter);
    ScriptedMessageBoxes boxes;
    DialogOwner owner;
    owner.MakeTable(SmallTable());
    const QList<CodeRow> before = owner.Table();

    QPointer<QWidget> d = NewDialog(owner, kind);
    auto *frame = static_cast<DialogFrame *>(d.data());
    QVERIFY(frame->Place(0, 0));
    d->show();
    // The input for each kind passes OK's checks: one transmitter from code 555, the range 4 to 4,
    // or the code 555.
    if (kind == "add") {
        const AddCodControls a(d);
        QTest::keyClicks(a.txtNumTrasm, "1");
        QTest::keyClicks(a.txtCodPart, "555");
    } else if (kind == "elim") {
        const ElimCodControls e(d);
        QTest::keyClicks(e.txtLocIn, "4");
        QTest::keyClicks(e.txtLocFine, "4");
    } else {
        QTest::keyClicks(MemCodControls(d).txtCodPart, "555");
    }
    if (byEnter) {
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
        QPushButton *ok = DialogControls(d).cmdOK;
        ok->setFocus();
        QVERIFY(ok->hasFocus());
        QTest::keyClick(ok, Qt::Key_Return);
    } else {
        QTest::mouseClick(DialogControls(d).cmdOK, Qt::LeftButton);
    }

    // OK's event carries 1, where every way out in waysOut carries 0.
    QCOMPARE(owner.Modals(), QList<int>{1});
    QVERIFY(owner.events[0].dialogLoaded);
    // The owner's re-read during the event sees the change, which is the final table.
    QVERIFY(owner.events[0].table != before);
    // Equal to the final table, so the write was complete before the event was raised.
    QCOMPARE(owner.events[0].table, owner.Table());
    QVERIFY(DialogOwner::Released(d));
    // Still one event after the release: OK does not add a second, closing one.
    QCOMPARE(owner.events.size(), 1);
    QVERIFY(boxes.shown.isEmpty());
}

void TestDialogFrame::loadFailure_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("missingTable");  // true: no code database at all; false: it exists, something else is missing
    QTest::addColumn<int>("title");
    // The title column is the MsgLingua entry expected as the window caption when the load fails.
    QTest::newRow("add, no database") << "add" << true << 95;
    QTest::newRow("elim, no database") << "elim" << true << 107;
    QTest::newRow("mem, no database") << "mem" << true << 261;
    // This asks for the key file's virtual codes (key 1), but this test creates no key file, while
    // the code table itself exists.
    QTest::newRow("add, no key file") << "addvirt" << false << 95;
    QTest::newRow("mem, FileName never set") << "memnoname" << false << 261;
}

void TestDialogFrame::loadFailure()
{
    QFETCH(QString, kind);
    QFETCH(bool, missingTable);
    QFETCH(int, title);
    ScriptedMessageBoxes boxes;
    DialogOwner owner;
    // Only the rows that test something other than the table get a table.
    if (!missingTable)
        owner.MakeTable(SmallTable());

    QPointer<QWidget> d;
    if (kind == "addvirt") {
        d = owner.NewAdd(1000, 2, 1);
    } else if (kind == "memnoname") {
        // The memorise dialog is built by hand so that FileName is never set. Watch lets the owner
        // record its events all the same.
        auto *m = new frmMemCod;
        owner.Watch(m);
        m->TipoMem(2);
        m->LocMem(1);
        d = m;
    } else {
        d = NewDialog(owner, kind);
    }
    // The captions are set before the database is opened.
    QString caption;
    QObject::connect(static_cast<DialogFrame *>(d.data()), &DialogFrame::Chiudi, d.data(),
                     [&] { caption = d->windowTitle(); });
    QVERIFY(!static_cast<DialogFrame *>(d.data())->Place(0, 0));

    // The failure raises one plain box: no icon, only OK, the application title.
    QCOMPARE(boxes.shown.size(), 1);
    QVERIFY2(boxes.shown[0].text.startsWith("Could not find file"), qPrintable(boxes.shown[0].text));
    QCOMPARE(boxes.shown[0].icon, MsgIcon::None);
    QCOMPARE(boxes.shown[0].buttons, MsgButtons::OK);
    QCOMPARE(boxes.shown[0].title, AppTitle());
    // A failed load ends like a cancel, with one event of value 0, and the dialog is released.
    QCOMPARE(owner.Modals(), QList<int>{0});
    QCOMPARE(caption, MsgLingua[title]);
    QVERIFY(DialogOwner::Released(d));
}

void TestDialogFrame::digitFilter_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("typed");  // false: pasted at once
    QTest::addColumn<QString>("result");
    struct Box {
        const char *kind, *box;
    };
    const Box boxesUnderTest[] = {{"mem", "txtCodPart"},  {"elim", "txtLocIn"},     {"elim", "txtLocFine"},
                                  {"add", "txtNumTrasm"}, {"add", "txtCodPart"},    {"addvirt", "txtNumCodVirt"}};
    for (const Box &b : boxesUnderTest) {
        // Typed letters are refused key by key, so "12a" leaves "12". The pasted rows expect
        // trailing letters cut back to the leading digits ("12ab" to "12") but a letter between
        // digits kept ("1a2").
        QTest::addRow("%s %s typed 12a", b.kind, b.box) << b.kind << b.box << "12a" << true << "12";
        QTest::addRow("%s %s pasted 12ab", b.kind, b.box) << b.kind << b.box << "12ab" << false << "12";
        QTest::addRow("%s %s pasted 1a2", b.kind, b.box) << b.kind << b.box << "1a2" << false << "1a2";
    }
}

void TestDialogFrame::digitFilter()
{
    QFETCH(QString, kind);
    QFETCH(QString, box);
    QFETCH(QString, input);
    QFETCH(bool, typed);
    QFETCH(QString, result);
    ScriptedMessageBoxes boxes;
    DialogOwner owner;
    owner.MakeTable(SmallTable());
    // The virtual-code box needs codes in the key file; with none it is read-only, as
    // virtualCodeCount shows.
    if (kind == "addvirt")
        CreateKeyFile(KeyFilePath(PathDati), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});

    std::unique_ptr<DialogFrame> d(kind == "addvirt" ? owner.NewAdd(1000, 2, 1) : NewDialog(owner, kind));
    // Without this the dialog could delete itself on close while the unique_ptr still owns it,
    // leading to a double delete.
    d->setAttribute(Qt::WA_DeleteOnClose, false);
    QVERIFY(d->Place(0, 0));
    // The add dialog refuses a starting code while the number of transmitters is empty, as
    // startingCode shows, so one is set first.
    if (box == "txtCodPart" && kind == "add")
        AddCodControls(d.get()).txtNumTrasm->setText("5");
    QLineEdit *e = d->findChild<QLineEdit *>(box);
    QVERIFY(e);
    if (typed)
        QTest::keyClicks(e, input);
    else
        e->setText(input);
    QCOMPARE(e->text(), result);
    // After filtering, the cursor stays at the end of the text.
    QCOMPARE(e->cursorPosition(), result.size());
    QVERIFY(owner.events.isEmpty());
}

void TestDialogFrame::keysEmptyTheMessage_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("emptied");
    // With key preview every character key empties the label, wherever it is typed.
    QTest::newRow("mem, letter on a check box") << "mem" << "ckCh2" << int(Qt::Key_A) << true;
    QTest::newRow("mem, letter on OK") << "mem" << "cmdOK" << int(Qt::Key_A) << true;
    QTest::newRow("mem, backspace in the box") << "mem" << "txtCodPart" << int(Qt::Key_Backspace) << true;
    QTest::newRow("mem, arrow in the box") << "mem" << "txtCodPart" << int(Qt::Key_Left) << false;
    QTest::newRow("elim, letter on Compress") << "elim" << "chkCompatta" << int(Qt::Key_A) << true;
    QTest::newRow("elim, letter on All") << "elim" << "cmdTutte" << int(Qt::Key_A) << true;
    QTest::newRow("elim, arrow in a box") << "elim" << "txtLocFine" << int(Qt::Key_Left) << false;
    // The add dialog: any key down in its number boxes, nothing elsewhere.
    QTest::newRow("add, arrow in a box") << "add" << "txtCodPart" << int(Qt::Key_Left) << true;
    QTest::newRow("add, shift in a box") << "add" << "txtNumTrasm" << int(Qt::Key_Shift) << true;
    QTest::newRow("add, letter on a check box") << "add" << "ckCh0" << int(Qt::Key_A) << false;
    QTest::newRow("add, letter on Cancel") << "add" << "cmdAnnulla" << int(Qt::Key_A) << false;
}

void TestDialogFrame::keysEmptyTheMessage()
{
    QFETCH(QString, kind);
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(bool, emptied);
    ScriptedMessageBoxes boxes;
    DialogOwner owner;
    owner.MakeTable(SmallTable());
    std::unique_ptr<DialogFrame> d(NewDialog(owner, kind));
    d->setAttribute(Qt::WA_DeleteOnClose, false);
    QVERIFY(d->Place(0, 0));
    d->show();

    // OK on empty boxes fails its first check.
    const DialogControls c(d.get());
    // OK on empty boxes sets a message without ending the dialog; it is the text the key must then
    // clear or keep.
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    const QString message = c.lblMessage->text();
    QCOMPARE(message, MsgLingua[kind == "add" ? 102 : kind == "elim" ? 111 : 103]);
    QVERIFY(owner.events.isEmpty());

    QWidget *w = d->findChild<QWidget *>(control);
    QVERIFY(w);
    QTest::keyClick(w, Qt::Key(key));
    // A kept label must be the exact message from before, not just non-empty.
    QCOMPARE(c.lblMessage->text(), emptied ? QString() : message);
    QVERIFY(owner.events.isEmpty());
}

void TestDialogFrame::checkPresSeesTheTableAsLoaded()
{
    ScriptedMessageBoxes boxes;
    DialogOwner owner;
    // Location 1 holds code 100 and location 2 is empty.
    owner.MakeTable({UsedLocation(1, "100"), EmptyLocations(2)[1]});
    PresenceProbe d;
    // The probe lives on the stack, so it must not delete itself on close.
    d.setAttribute(Qt::WA_DeleteOnClose, false);
    d.FileName(owner.file);
    QVERIFY(d.Place(0, 0));
    {
        // Written through another handle after the load: the snapshot does not see it.
        auto db = DBEngine::Instance().OpenDatabase(owner.file, PasswordDati);
        auto rs = db->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
        // MoveLast on the by-location query lands on location 2, the empty one.
        rs->MoveLast();
        rs->Edit();
        rs->Fields("CodTrasm") = QStringLiteral("200");
        rs->Update();
        db->Close();
    }
    // The file now holds 200 at location 2, confirming the write went through.
    QCOMPARE(owner.Table()[1].CodTrasm, QStringLiteral("200"));
    const int16_t tipo = 2;
    // True for 200, which the loaded snapshot lacks, and false for 100, which it holds. The search
    // ignores the later write and answers whether the code is absent from the snapshot.
    QVERIFY(d.CheckPres("200", tipo));
    QVERIFY(!d.CheckPres("100", tipo));
}

void TestDialogFrame::errorAfterRowsWrittenKeepsThem()
{
    ScriptedMessageBoxes boxes;
    DialogOwner owner;
    owner.MakeTable(EmptyLocations(5));
    {
        // The engine refuses to store the third code.
        auto db = DBEngine::Instance().OpenDatabase(owner.file, PasswordDati);
        // The trigger aborts any update that stores 102. With four transmitters from 100 into
        // empty locations 1 to 5, that is the third write.
        db->Execute("CREATE TRIGGER refuse BEFORE UPDATE ON Codici WHEN NEW.CodTrasm='102' "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        db->Close();
    }
    QPointer<frmAddCod> d = owner.NewAdd();
    QVERIFY(d->Place(0, 0));
    const AddCodControls c(d);
    // Four transmitters from code 100 into an empty table of five locations.
    QTest::keyClicks(c.txtNumTrasm, "4");
    QTest::keyClicks(c.txtCodPart, "100");
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);

    // The refusal raises one plain box and ends the dialog with value 0.
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].icon, MsgIcon::None);
    QCOMPARE(owner.Modals(), QList<int>{0});
    QVERIFY(DialogOwner::Released(d));
    const QList<CodeRow> t = owner.Table();
    QCOMPARE(t.size(), 5);
    // The two rows written before the refusal stay, marked DaAggior. They are not undone, and
    // locations 3 to 5 keep the empty code.
    QCOMPARE(t[0].CodTrasm, QStringLiteral("100"));
    QVERIFY(t[0].DaAggior);
    QCOMPARE(t[1].CodTrasm, QStringLiteral("101"));
    QVERIFY(t[1].DaAggior);
    for (int i = 2; i < 5; ++i) {
        QCOMPARE(t[i].CodTrasm, QString(CodVuoto));
        QVERIFY(!t[i].DaAggior);
    }
}

QTEST_MAIN(TestDialogFrame)
#include "test_dialogframe.moc"
