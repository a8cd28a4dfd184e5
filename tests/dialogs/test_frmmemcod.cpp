// The memorise-code dialog: typing rules of the code, its checks, the one row that OK writes.
#include "codedb/CodeDatabase.h"
#include "dialogs/frmMemCod.h"
#include "modules/BasLingua.h"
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

using Access = DialogTestAccess;

// Ten locations: 1 holds 7 on channel A, 2 holds 123 on B, the rest empty.
QList<CodeRow> Table()
{
    QList<CodeRow> rows = EmptyLocations(10);
    rows[0] = UsedLocation(1, "7", "X   ");
    rows[1] = UsedLocation(2, "123", " X  ");
    // Location 6 holds a counter and a user name but no code. The stores test shows that writing a
    // code there keeps both fields.
    rows[5].Contatore = 4321;
    rows[5].NomeUte = "Anna";
    return rows;
}

// The typing tests expect this message whenever the typed code goes above 149999999.
const QString kMax = QStringLiteral("MAXIMUM NUMBER OF CODES EXCEEDED 149999999!");

} // namespace

class TestFrmMemCod : public QObject, DialogFixture<frmMemCod> {
    Q_OBJECT
private slots:
    void initTestCase() { CaricaLingua(2); }
    void init()
    {
        Begin();
        // Every test starts from the ten-row table. tableWithoutRows replaces it after this point.
        SetTable(Table());
    }
    void cleanup() { End(); }

    void loadsWithItsCaptions();
    void typingTheCode_data();
    void typingTheCode();
    void codeBelowOne_data();
    void codeBelowOne();
    void stores_data();
    void stores();
    void codeAlreadyStoredKeepsTheDialogOpen();
    void tableWithoutRows();
    void locationNotInTheTable();
    void memoryType1Channels();
    void memoryType1WithoutChannel();

private:
    // The location is counted from 1, and tipo 2 is the default memory type.
    frmMemCod *Open(int16_t loc, int16_t tipo = 2)
    {
        return Show(owner->NewMem(loc, tipo));
    }
};

void TestFrmMemCod::loadsWithItsCaptions()
{
    frmMemCod *d = Open(6);
    QVERIFY(d);
    const MemCodControls c(d);
    QCOMPARE(d->windowTitle(), QStringLiteral("Code memorisation"));
    QCOMPARE(c.lblCodPart->text(), QStringLiteral("Code:"));
    QCOMPARE(c.ckCh[3]->text(), QStringLiteral("Channel D"));
    QCOMPARE(c.cmdOK->text(), QStringLiteral("&OK"));
    QCOMPARE(c.cmdAnnulla->text(), QStringLiteral("&CANCEL"));
    // The nine-character limit stops a tenth digit, as the "no tenth character" row shows.
    QCOMPARE(c.txtCodPart->maxLength(), 9);
    QCOMPARE(d->focusWidget(), c.txtCodPart);
    QCOMPARE(d->size(), QSize(476, 128));
    QCOMPARE(c.lblMessage->geometry(), QRect(192, 88, 265, 33));
}

void TestFrmMemCod::typingTheCode_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("largest accepted") << "149999999" << true << "149999999" << "";
    // Going over the bound drops the last character and shows kMax: 150000000 becomes 15000000.
    // Pasting gives the same result.
    QTest::newRow("one above: last digit goes") << "150000000" << true << "15000000" << kMax;
    QTest::newRow("pasted above") << "150000000" << false << "15000000" << kMax;
    QTest::newRow("no tenth character") << "1234567890" << true << "123456789" << "";
    // A typed letter is refused without a message. A pasted letter inside the code stays, because
    // only keys are filtered.
    QTest::newRow("letter at the end") << "12a" << true << "12" << "";
    QTest::newRow("letter inside, pasted") << "1a2" << false << "1a2" << "";
    // A number too large for any value is above the bound like any other: no overflow while
    // typing; its characters go one by one until the value fits.
    QTest::newRow("pasted beyond any value") << "1e999" << false << "1" << kMax;
}

void TestFrmMemCod::typingTheCode()
{
    QFETCH(QString, input);
    QFETCH(bool, typed);
    QFETCH(QString, text);
    QFETCH(QString, message);
    frmMemCod *d = Open(6);
    QVERIFY(d);
    const MemCodControls c(d);
    if (typed)
        QTest::keyClicks(c.txtCodPart, input);
    else
        c.txtCodPart->setText(input);
    QCOMPARE(c.txtCodPart->text(), text);
    // The message written in answer to a key stays until the next key.
    QCOMPARE(c.lblMessage->text(), message);
    // Typing alone never closes the dialog or reaches the owner.
    QVERIFY(owner->events.isEmpty());
}

void TestFrmMemCod::codeBelowOne_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("pasted");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("0") << "0" << false;
    // A code made of zeros counts as below one, just like an empty one.
    QTest::newRow("000") << "000" << false;
    // Below any value: it passes the check while typing and gets the same message on OK.
    QTest::newRow("pasted below any value") << "-1e999999" << true;
}

void TestFrmMemCod::codeBelowOne()
{
    QFETCH(QString, code);
    QFETCH(bool, pasted);
    frmMemCod *d = Open(6);
    QVERIFY(d);
    const MemCodControls c(d);
    if (pasted)
        c.txtCodPart->setText(code);
    else
        QTest::keyClicks(c.txtCodPart, code);
    QCOMPARE(c.txtCodPart->text(), code);
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    QCOMPARE(c.lblMessage->text(), QStringLiteral("The number of codes must be greater than 0!"));
    QCOMPARE(d->focusWidget(), c.txtCodPart);
    // On this error the whole code stays selected so the next typing replaces it.
    QCOMPARE(c.txtCodPart->selectedText(), code);
    QVERIFY(owner->events.isEmpty());
    QVERIFY(boxes->shown.isEmpty());
    // The next key anywhere empties the label.
    QTest::keyClick(c.ckCh[1], Qt::Key_Z);
    QCOMPARE(c.lblMessage->text(), QString());
    QCOMPARE(owner->Table(), before);
}

void TestFrmMemCod::stores_data()
{
    QTest::addColumn<int>("loc");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("channels");
    // Each channel string has four characters, one for each of channels A to D. X means ticked and
    // a space means unticked.
    QTest::newRow("no channel") << 6 << "555" << "    ";
    QTest::newRow("A and C") << 6 << "555" << "X X ";
    // Leading zeros are kept: 007 is not the stored 7.
    QTest::newRow("007 beside 7") << 3 << "007" << "X   ";
    QTest::newRow("letter inside") << 10 << "1a2" << "   X";
    // A quote is stored as it is, without an error.
    QTest::newRow("quote") << 4 << "1'2" << " X  ";
    // The row is written whatever it held.
    QTest::newRow("used location") << 2 << "999" << "XXXX";
}

void TestFrmMemCod::stores()
{
    QFETCH(int, loc);
    QFETCH(QString, code);
    QFETCH(QString, channels);
    frmMemCod *d = Open(int16_t(loc));
    QVERIFY(d);
    const MemCodControls c(d);
    c.txtCodPart->setText(code);
    for (int i = 0; i < 4; ++i)
        c.ckCh[size_t(i)]->setChecked(channels[i] == 'X');
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);

    QVERIFY(boxes->shown.isEmpty());
    QCOMPARE(owner->Modals(), QList<int>{1});
    QVERIFY(owner->events[0].dialogLoaded);
    QList<CodeRow> expected = before;
    // Only the code, the four channels and the update mark change, and only in this one row. Every
    // other row must still equal before.
    CodeRow &r = expected[loc - 1];
    r.CodTrasm = code;
    r.ChA = channels.mid(0, 1);
    r.ChB = channels.mid(1, 1);
    r.ChC = channels.mid(2, 1);
    r.ChD = channels.mid(3, 1);
    r.DaAggior = true;
    QCOMPARE(owner->Table(), expected);
    QVERIFY(DialogOwner::Released(dlg));
}

void TestFrmMemCod::codeAlreadyStoredKeepsTheDialogOpen()
{
    frmMemCod *d = Open(6);
    QVERIFY(d);
    const MemCodControls c(d);
    QTest::keyClicks(c.txtCodPart, "123");
    // The check runs under memory type 2, and 123 is already stored at location 2 on channel B.
    c.ckCh[0]->setChecked(true);  // another channel: memory type 2 looks only at the code
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);

    // The duplicate is reported in an exclamation box under the application title. The dialog
    // stays open with the code selected, and the table is unchanged.
    QCOMPARE(boxes->texts(), QStringList{"Code already exists in the list"});
    QCOMPARE(boxes->shown[0].icon, MsgIcon::Exclamation);
    QCOMPARE(boxes->shown[0].title, AppTitle());
    QVERIFY(owner->events.isEmpty());
    QVERIFY(Access::IsLoaded(d));
    QCOMPARE(d->focusWidget(), c.txtCodPart);
    QCOMPARE(c.txtCodPart->selectedText(), QStringLiteral("123"));
    QCOMPARE(owner->Table(), before);

    // Corrected, the same dialog stores it.
    c.txtCodPart->setText("124");
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    QCOMPARE(owner->Modals(), QList<int>{1});
    QCOMPARE(owner->Table()[5].CodTrasm, QStringLiteral("124"));
}

void TestFrmMemCod::tableWithoutRows()
{
    // An empty table still lets OK close with result 1, but there is no row to write.
    owner->MakeTable({});
    frmMemCod *d = Open(6);
    QVERIFY(d);
    const MemCodControls c(d);
    QTest::keyClicks(c.txtCodPart, "555");
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    QCOMPARE(owner->Modals(), QList<int>{1});
    QVERIFY(owner->Table().isEmpty());
    QVERIFY(DialogOwner::Released(dlg));
}

void TestFrmMemCod::locationNotInTheTable()
{
    // Location 37 lies beyond the ten rows: the dialog closes with result 0, shows no box and
    // writes nothing.
    frmMemCod *d = Open(37);
    QVERIFY(d);
    const MemCodControls c(d);
    QTest::keyClicks(c.txtCodPart, "555");
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    QCOMPARE(owner->Modals(), QList<int>{0});
    QVERIFY(boxes->shown.isEmpty());
    QCOMPARE(owner->Table(), before);
    QVERIFY(DialogOwner::Released(dlg));
}

void TestFrmMemCod::memoryType1Channels()
{
    frmMemCod *d = Open(6, 1);
    QVERIFY(d);
    const MemCodControls c(d);
    // Under memory type 1, ticking one channel disables the other three, and unticking it enables
    // all four again.
    QTest::mouseClick(c.ckCh[1], Qt::LeftButton);
    QVERIFY(c.ckCh[1]->isChecked());
    QCOMPARE(c.ckCh[0]->isEnabled(), false);
    QCOMPARE(c.ckCh[1]->isEnabled(), true);
    QCOMPARE(c.ckCh[2]->isEnabled(), false);
    QCOMPARE(c.ckCh[3]->isEnabled(), false);
    QTest::mouseClick(c.ckCh[1], Qt::LeftButton);
    for (QCheckBox *c : c.ckCh)
        QVERIFY(c->isEnabled());

    // 123 is stored on channel B only: on channel A it may be stored again.
    QTest::mouseClick(c.ckCh[0], Qt::LeftButton);
    QTest::keyClicks(c.txtCodPart, "123");
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    QVERIFY(boxes->shown.isEmpty());
    QCOMPARE(owner->Modals(), QList<int>{1});
    const CodeRow r = owner->Table()[5];
    QCOMPARE(r.CodTrasm, QStringLiteral("123"));
    QCOMPARE(r.ChA + r.ChB + r.ChC + r.ChD, QStringLiteral("X   "));
}

void TestFrmMemCod::memoryType1WithoutChannel()
{
    frmMemCod *d = Open(6, 1);
    QVERIFY(d);
    const MemCodControls c(d);
    QTest::keyClicks(c.txtCodPart, "555");
    // With no channel ticked, type 1 refuses OK. The dialog stays loaded and writes nothing.
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    // Refused as in the add dialog, not reported as a stored code.
    QCOMPARE(boxes->texts(), QStringList{"Choose at least one channel!"});
    QCOMPARE(boxes->shown[0].icon, MsgIcon::Exclamation);
    QVERIFY(owner->events.isEmpty());
    QVERIFY(Access::IsLoaded(d));
    QCOMPARE(owner->Table(), before);
}

QTEST_MAIN(TestFrmMemCod)
#include "test_frmmemcod.moc"
