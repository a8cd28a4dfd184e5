// The add-codes dialog: counts and layout at load, the checks while typing and ticking, and the
// OK action (the list of entries, the two writing passes, skipped codes, the capacity stop, the
// virtual codes of the key file, memory type 1).
#include "codedb/CodeDatabase.h"
#include "dialogs/frmAddCod.h"
#include "modules/BasLingua.h"
#include "modules/Module1.h"
#include "support/CodeDbFixture.h"
#include "support/DialogOwner.h"
#include "support/DialogTables.h"
#include "support/DialogTestAccess.h"
#include "support/ScriptedMessageBoxes.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

namespace {

using Access = DialogTestAccess;

// The key file's rows: Codice -> Stato.
QMap<int, QString> KeyStates()
{
    // ReadKeyFile maps each code to its state. These tests expect "L" for a taken code and "0" for
    // a free one.
    return ReadKeyFile(KeyFilePath(PathDati));
}

// A row as the add dialog writes it: DaAggior set and CodVirt filled only for virtual codes ("X"
// in these tests).
CodeRow Written(int loc, const QString &code, const QString &channels, const QString &virt = QString())
{
    CodeRow r = UsedLocation(loc, code, channels);
    r.CodVirt = virt;
    r.DaAggior = true;
    return r;
}

// The warning the dialog shows when fewer codes were stored than asked for.
const QString k269 = QStringLiteral("Not all requested codes have been added!");

} // namespace

// The fixture supplies owner, boxes, dlg and before (the table as set). init and cleanup bracket
// each test with Begin and End.
class TestFrmAddCod : public QObject, DialogFixture<frmAddCod> {
    Q_OBJECT
private slots:
    void initTestCase() { CaricaLingua(2); }
    void init() { Begin(); }
    void cleanup() { End(); }

    void loadCounts_data();
    void loadCounts();
    void layoutWithoutVirtualCodes();
    void layoutWithVirtualCodes();
    void capacityWhileTyping();
    void capacityMemoryType1Channels();
    void virtualCodeCount();
    void startingCode_data();
    void startingCode();
    void inputChecksOfOK_data();
    void inputChecksOfOK();
    void ownersUse();
    void writing_data();
    void writing();
    void capacityReached();
    void virtualCodes();
    void virtualCodesNeedAChannel();
    void closeWhileVirtualCodesAreTakenIsRefused();
    void memoryType1List();
    void memoryType1ListEndsAt300();
    void memoryType1TooManyLocations();
    void listCapacityIsAnError();
    void unknownMemoryType();

private:
    // With a key id above 0 the dialog also gets the label KEY-1 and the interval 100 to 200,
    // which layoutWithVirtualCodes reads back. Defaults are capacity 1000, memory type 2 and no
    // key.
    frmAddCod *Open(const QList<CodeRow> &rows, int16_t maxCod = 1000, int16_t tipo = 2, int32_t idKey = 0)
    {
        SetTable(rows);
        return Show(owner->NewAdd(maxCod, tipo, idKey, idKey > 0 ? QStringLiteral("KEY-1") : QString(),
                                  idKey > 0 ? 100 : 0, idKey > 0 ? 200 : 0));
    }
    // Each 'X' ticks the channel at that position and any other character clears it. This uses
    // setChecked, not a click.
    void Tick(const QString &channels)
    {
        for (int i = 0; i < 4; ++i)
            AddCodControls(dlg).ckCh[size_t(i)]->setChecked(channels[i] == 'X');
    }
};

void TestFrmAddCod::loadCounts_data()
{
    QTest::addColumn<QList<CodeRow>>("rows");
    QTest::addColumn<int>("proxLoc");
    QTest::addColumn<int>("numCodMem");
    // proxLoc is one past the highest location number, whether that location is used or not.
    // Example: locations 3 and 8 used give 9, while numCodMem counts the 2 used rows.
    QTest::newRow("empty table") << QList<CodeRow>{} << 1 << 0;
    QTest::newRow("1000 empty locations") << CodesAt(1000, {}) << 1001 << 0;
    QTest::newRow("first used") << CodesAt(10, {1, 4, 10}) << 11 << 3;
    QTest::newRow("first empty") << CodesAt(5, {2, 3}) << 6 << 2;
    QTest::newRow("all used") << CodesAt(5, Range(1, 5)) << 6 << 5;
    QTest::newRow("gaps in the numbering") << QList<CodeRow>{UsedLocation(3, "1"), UsedLocation(8, "2")} << 9 << 2;
}

void TestFrmAddCod::loadCounts()
{
    QFETCH(QList<CodeRow>, rows);
    QFETCH(int, proxLoc);
    QFETCH(int, numCodMem);
    frmAddCod *d = Open(rows);
    QVERIFY(d);
    QCOMPARE(Access::ProxLoc(d), proxLoc);
    QCOMPARE(Access::NumCodMem(d), numCodMem);
    // Loading only reads: the table is unchanged.
    QCOMPARE(owner->Table(), before);
}

void TestFrmAddCod::layoutWithoutVirtualCodes()
{
    frmAddCod *d = Open(CodesAt(3, {}));
    QVERIFY(d);
    const AddCodControls c(d);
    QCOMPARE(d->windowTitle(), QStringLiteral("Add codes"));
    QCOMPARE(c.lblNumTrasm->text(), QStringLiteral("Number of transmitters:"));
    QCOMPARE(c.lblCodPart->text(), QStringLiteral("Starting code:"));
    QCOMPARE(c.ckCh[0]->text(), QStringLiteral("Channel A"));
    QCOMPARE(c.txtNumTrasm->maxLength(), 4);
    QCOMPARE(c.txtCodPart->maxLength(), 9);
    // The focus starts in the number of transmitters.
    QCOMPARE(d->focusWidget(), c.txtNumTrasm);
    // Without a key id the virtual-code frame stays hidden.
    QVERIFY(!c.frmCodVirt->isVisible());
    // The channel row under the first row (150 + 300 + 100 twips), the bar and the buttons
    // below it, and the dialog 400 twips below the buttons' top plus their height.
    QCOMPARE(c.ckCh[2]->pos(), QPoint(248, 37));
    // The width is only bounded from below and must end before the next channel, so the caption
    // fits without overlap.
    QVERIFY(c.ckCh[2]->width() >= 73);
    QVERIFY(c.ckCh[2]->geometry().right() < c.ckCh[3]->x());
    QCOMPARE(c.Bar->y(), 68);
    QCOMPARE(c.cmdOK->y(), 100);
    QCOMPARE(c.cmdAnnulla->y(), 100);
    QCOMPARE(c.lblMessage->y(), 100);
    QCOMPARE(d->height(), 160);
}

void TestFrmAddCod::layoutWithVirtualCodes()
{
    // Three free codes and one taken: the available count is 3.
    CreateKeyFile(KeyFilePath(PathDati), {10, 11, 12}, {9});
    frmAddCod *d = Open(CodesAt(3, {}), 1000, 2, 7);
    QVERIFY(d);
    const AddCodControls c(d);
    QVERIFY(c.frmCodVirt->isVisible());
    QCOMPARE(c.frmCodVirt->title(), QStringLiteral("Virtual Codes"));
    QCOMPARE(QStringList({c.lblEtichetta->text(), c.lblIntervallo->text(), c.lblNumVirt->text(), c.lblCodVirtDisp->text()}),
             QStringList({"Label:", "Interval:", "Number of codes:", "Available codes:"}));
    QCOMPARE(c.txtEtichetta->text(), QStringLiteral("KEY-1"));
    QCOMPARE(c.txtInt->text(), QStringLiteral("100 - 200"));
    QCOMPARE(Access::NumVirtDisp(d), 3);
    QCOMPARE(c.txtCodVirtDisp->text(), QStringLiteral("3"));
    QVERIFY(!c.txtNumCodVirt->isReadOnly());
    QVERIFY(!c.cmdVisCodVirt->isVisible());
    // The visible virtual-code frame pushes the channel row, the buttons and the dialog's height
    // down.
    QCOMPARE(c.ckCh[0]->y(), 136);
    QCOMPARE(c.cmdOK->y(), 200);
    QCOMPARE(d->height(), 260);
}

void TestFrmAddCod::capacityWhileTyping()
{
    // 15 of 1000 locations are used, so at most 985 transmitters fit.
    frmAddCod *d = Open(CodesAt(1000, Range(1, 15)));
    QVERIFY(d);
    const AddCodControls c(d);
    QCOMPARE(Access::NumCodMem(d), 15);
    QTest::keyClicks(c.txtNumTrasm, "986");
    // The third key makes 986, over the limit, and the whole box is emptied, not just the last
    // digit.
    QCOMPARE(c.txtNumTrasm->text(), QString());
    QCOMPARE(c.lblMessage->text(), QStringLiteral("MAX 985!!"));
    // A key down empties the label; 985 fits.
    QTest::keyClicks(c.txtNumTrasm, "985");
    QCOMPARE(c.txtNumTrasm->text(), QStringLiteral("985"));
    QCOMPARE(c.lblMessage->text(), QString());
    // Memory type 2: ticking checks nothing.
    Tick("XXXX");
    QCOMPARE(c.lblMessage->text(), QString());
    QVERIFY(c.ckCh[3]->isChecked());
}

void TestFrmAddCod::capacityMemoryType1Channels()
{
    // 900 of 1000 locations are used, leaving 100. In memory type 1 each ticked channel multiplies
    // the transmitters: 2 x 40 = 80 fits.
    frmAddCod *d = Open(CodesAt(1000, Range(1, 900)), 1000, 1);
    QVERIFY(d);
    const AddCodControls c(d);
    QTest::keyClicks(c.txtNumTrasm, "40");
    QTest::mouseClick(c.ckCh[0], Qt::LeftButton);
    QTest::mouseClick(c.ckCh[1], Qt::LeftButton);
    QCOMPARE(c.lblMessage->text(), QString());
    // 3 x 40 + 900 = 1020.
    QTest::mouseClick(c.ckCh[2], Qt::LeftButton);
    // The refused tick is undone, and the first two stay.
    QVERIFY(!c.ckCh[2]->isChecked());
    QVERIFY(c.ckCh[1]->isChecked());
    QCOMPARE(c.lblMessage->text(), QStringLiteral("Available locations 100!!"));
    // With two channels, 51 transmitters are too many.
    c.txtNumTrasm->clear();
    // 51 x 2 = 102 is over 100, so the box is emptied. 50 would fit.
    QTest::keyClicks(c.txtNumTrasm, "51");
    QCOMPARE(c.txtNumTrasm->text(), QString());
    QCOMPARE(c.lblMessage->text(), QStringLiteral("Available locations 100!!"));
}

void TestFrmAddCod::virtualCodeCount()
{
    // 40 free key codes and 990 of 1000 locations used.
    CreateKeyFile(KeyFilePath(PathDati), Range(1, 40));
    frmAddCod *d = Open(CodesAt(1000, Range(1, 990)), 1000, 2, 1);
    QVERIFY(d);
    const AddCodControls c(d);
    QCOMPARE(Access::NumVirtDisp(d), 40);
    // 41 exceeds the 40 codes in the key file, so the box is emptied and the message gives the
    // pool size.
    QTest::keyClicks(c.txtNumCodVirt, "41");
    QCOMPARE(c.txtNumCodVirt->text(), QString());
    QCOMPARE(c.lblMessage->text(), QStringLiteral("MAX 40!!"));
    // With no number of transmitters, only the available codes bound it.
    QTest::keyClicks(c.txtNumCodVirt, "40");
    QCOMPARE(c.txtNumCodVirt->text(), QStringLiteral("40"));
    QCOMPARE(c.lblMessage->text(), QString());
    // Once the transmitters hold a number the capacity counts again: 1 + 990 + 40 > 1000.
    QTest::keyClicks(c.txtNumTrasm, "1");
    QCOMPARE(c.txtNumTrasm->text(), QString());
    // The maximum shown is 1000 - 990 - 40 = -30.
    QCOMPARE(c.lblMessage->text(), QStringLiteral("MAX -30!!"));
    c.txtNumCodVirt->clear();
    QTest::keyClicks(c.txtNumCodVirt, "5");
    // 5 + 990 + 5 = 1000 fits exactly.
    QTest::keyClicks(c.txtNumTrasm, "5");
    QCOMPARE(c.txtNumTrasm->text(), QStringLiteral("5"));
    // Memory types other than 1 empty the transmitters when the virtual codes overflow.
    c.txtNumCodVirt->clear();
    // 5 + 990 + 6 = 1001 overflows. Here the transmitters are emptied, not the virtual codes, and
    // the maximum is 1000 - 990 - 6 = 4.
    QTest::keyClicks(c.txtNumCodVirt, "6");
    QCOMPARE(c.txtNumCodVirt->text(), QStringLiteral("6"));
    QCOMPARE(c.txtNumTrasm->text(), QString());
    QCOMPARE(c.lblMessage->text(), QStringLiteral("MAX 4!!"));

    // No code left in the key file: the box is locked.
    delete dlg;
    CreateKeyFile(KeyFilePath(PathDati), {}, {1, 2});
    d = Open(CodesAt(3, {}), 1000, 2, 1);
    QVERIFY(d);
    const AddCodControls c2(d);
    QCOMPARE(Access::NumVirtDisp(d), 0);
    QCOMPARE(c2.txtCodVirtDisp->text(), QStringLiteral("0"));
    QVERIFY(c2.txtNumCodVirt->isReadOnly());
}

void TestFrmAddCod::startingCode_data()
{
    QTest::addColumn<QString>("transmitters");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("pasted");
    const QString k106 = QStringLiteral("MAXIMUM NUMBER OF CODES EXCEEDED 149999999!");
    // The bound rejects start + transmitters above 149999999: 149999989 + 10 = 149999999 passes,
    // and 149999990 + 10 goes over.
    QTest::newRow("largest for 10") << "10" << "149999989" << "149999989" << "" << false;
    QTest::newRow("one more for 10") << "10" << "149999990" << "" << k106 << false;
    QTest::newRow("largest for 1") << "1" << "149999998" << "149999998" << "" << false;
    // With no transmitters, or 0, the starting code is refused and the focus returns to their box.
    QTest::newRow("no transmitters") << "" << "5" << "" << "INSERT THE NUMBER OF TRANSMITTERS!" << false;
    QTest::newRow("zero transmitters") << "0" << "5" << "" << "INSERT THE NUMBER OF TRANSMITTERS!" << false;
    // Too large for any value: above the bound like any other number, no overflow.
    QTest::newRow("pasted beyond any value") << "10" << "1e999" << "" << k106 << true;
}

void TestFrmAddCod::startingCode()
{
    QFETCH(QString, transmitters);
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(bool, pasted);
    frmAddCod *d = Open(CodesAt(3, {}));
    QVERIFY(d);
    const AddCodControls c(d);
    QTest::keyClicks(c.txtNumTrasm, transmitters);
    c.txtCodPart->setFocus();
    if (pasted)
        c.txtCodPart->setText(code);
    else
        QTest::keyClicks(c.txtCodPart, code);
    QCOMPARE(c.txtCodPart->text(), text);
    QCOMPARE(c.lblMessage->text(), message);
    if (message.startsWith("INSERT"))
        QCOMPARE(d->focusWidget(), c.txtNumTrasm);
    // The rule is not applied again when the number of transmitters changes.
    if (!text.isEmpty()) {
        QTest::keyClicks(c.txtNumTrasm, "0");
        QCOMPARE(c.txtCodPart->text(), text);
    }
}

void TestFrmAddCod::inputChecksOfOK_data()
{
    QTest::addColumn<QString>("transmitters");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("virtualCodes");
    // entry is the MsgLingua message expected, and box is the text box that must get the focus
    // with all its text selected.
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("pasted"); // the starting code
    QTest::newRow("nothing") << "" << "" << "" << 102 << "txtNumTrasm" << false;
    QTest::newRow("no starting code") << "3" << "" << "" << 103 << "txtCodPart" << false;
    QTest::newRow("zero starting code") << "3" << "0" << "" << 103 << "txtCodPart" << false;
    QTest::newRow("virtual, transmitters without code") << "3" << "" << "2" << 103 << "txtCodPart" << false;
    // Below any value: it passes the check while typing and gets the same message on OK.
    QTest::newRow("starting code pasted below any value") << "3" << "-1e999999" << "" << 103 << "txtCodPart" << true;
}

void TestFrmAddCod::inputChecksOfOK()
{
    QFETCH(QString, transmitters);
    QFETCH(QString, code);
    QFETCH(QString, virtualCodes);
    QFETCH(int, entry);
    QFETCH(QString, box);
    QFETCH(bool, pasted);
    // A key file with ten free codes, so the virtual-code box accepts input.
    CreateKeyFile(KeyFilePath(PathDati), Range(1, 10));
    frmAddCod *d = Open(CodesAt(3, {}), 1000, 2, 1);
    QVERIFY(d);
    const AddCodControls c(d);
    QTest::keyClicks(c.txtNumTrasm, transmitters);
    if (pasted)
        c.txtCodPart->setText(code);
    else
        QTest::keyClicks(c.txtCodPart, code);
    // Every starting code gets past the checks while typing; only OK refuses it.
    QCOMPARE(c.txtCodPart->text(), code);
    QTest::keyClicks(c.txtNumCodVirt, virtualCodes);
    // A channel is ticked so that the failing check is the input, not the missing channel.
    c.ckCh[0]->setChecked(true);
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    QCOMPARE(c.lblMessage->text(), MsgLingua[entry]);
    QLineEdit *e = d->findChild<QLineEdit *>(box);
    QCOMPARE(d->focusWidget(), e);
    QCOMPARE(e->selectedText(), e->text());
    QVERIFY(owner->events.isEmpty());
    QVERIFY(boxes->shown.isEmpty());
    QCOMPARE(owner->Table(), before);
    // A refused OK takes no code from the key file.
    QCOMPARE(KeyStates().values().count("L"), 0);
}

void TestFrmAddCod::ownersUse()
{
    // Every location used but 7 and 12; location 7 has a counter.
    QList<CodeRow> rows = CodesAt(15, Range(1, 15));
    rows[6] = EmptyLocations(7)[6];
    rows[6].Contatore = 55;
    rows[11] = EmptyLocations(12)[11];
    frmAddCod *d = Open(rows);
    QVERIFY(d);
    const AddCodControls c(d);
    // The bar is read inside the Chiudi handler, while the dialog still exists.
    QList<int> bar;
    connect(d, &DialogFrame::Chiudi, d, [&] { bar = {c.Bar->minimum(), c.Bar->maximum(), c.Bar->value()}; });
    QTest::keyClicks(c.txtNumTrasm, "3");
    QTest::keyClicks(c.txtCodPart, "100");
    QTest::mouseClick(c.ckCh[0], Qt::LeftButton);
    QTest::mouseClick(c.ckCh[2], Qt::LeftButton);
    // Three transmitters from 100 on the first and third channel.
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);

    QVERIFY(boxes->shown.isEmpty());
    QCOMPARE(owner->Modals(), QList<int>{1});
    // At the event the bar runs from 0 to 3 and stands at 3, one step per transmitter.
    QCOMPARE(bar, (QList<int>{0, 3, 3}));
    QList<CodeRow> expected = before;
    // Empty locations are filled first, in location order: 7 and 12 get 100 and 101, and the
    // counter of 7 survives the write.
    expected[6] = Written(7, "100", "X X ");
    expected[6].Contatore = 55;
    expected[11] = Written(12, "101", "X X ");
    // The third code goes to a new location after the last, 16, with a counter of 0.
    CodeRow added = Written(16, "102", "X X ");
    added.Contatore = 0;
    expected << added;
    QCOMPARE(owner->Table(), expected);
    QVERIFY(DialogOwner::Released(dlg));
}

void TestFrmAddCod::writing_data()
{
    QTest::addColumn<QList<CodeRow>>("rows");
    QTest::addColumn<QString>("transmitters");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("channels");
    QTest::addColumn<QList<CodeRow>>("expected");
    QTest::addColumn<bool>("notAll");

    QList<CodeRow> t = CodesAt(3, {});
    t[0] = UsedLocation(1, "100");
    // Code 100 is stored already, so it is skipped. 101 and 102 take the empty locations 2 and 3,
    // and the shortfall raises the warning.
    QTest::newRow("skipped in pass 1") << t << "3" << "100" << "   X" << QList<CodeRow>{t[0], Written(2, "101", "   X"), Written(3, "102", "   X")}
                                       << true;
    QList<CodeRow> full{UsedLocation(1, "5"), UsedLocation(2, "101")};
    // No empty location: new codes are appended at 3 and 4, and 101, stored at location 2, is
    // skipped.
    QTest::newRow("skipped in pass 2") << full << "3" << "100" << "X   "
                                       << QList<CodeRow>{full[0], full[1], Written(3, "100", "X   "), Written(4, "102", "X   ")}
                                       << true;
    // No channel and no virtual codes: all four channel fields blank.
    QTest::newRow("no channel, empty table") << QList<CodeRow>{} << "2" << "7" << "    "
                                             << QList<CodeRow>{Written(1, "7", "    "), Written(2, "8", "    ")} << false;
    // Leading zeros are not kept in the stored code.
    QTest::newRow("leading zeros") << CodesAt(2, {}) << "1" << "0042" << "X   "
                                   << QList<CodeRow>{Written(1, "42", "X   "), CodesAt(2, {})[1]} << false;
}

void TestFrmAddCod::writing()
{
    QFETCH(QList<CodeRow>, rows);
    QFETCH(QString, transmitters);
    QFETCH(QString, code);
    QFETCH(QString, channels);
    QFETCH(QList<CodeRow>, expected);
    QFETCH(bool, notAll);
    frmAddCod *d = Open(rows);
    QVERIFY(d);
    const AddCodControls c(d);
    QTest::keyClicks(c.txtNumTrasm, transmitters);
    QTest::keyClicks(c.txtCodPart, code);
    Tick(channels);
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    // The shortfall warning carries the exclamation icon. The dialog still ends with 1 either way.
    QCOMPARE(boxes->texts(), notAll ? QStringList{k269} : QStringList{});
    if (notAll)
        QCOMPARE(boxes->shown[0].icon, MsgIcon::Exclamation);
    QCOMPARE(owner->Modals(), QList<int>{1});
    QCOMPARE(owner->Table(), expected);
}

void TestFrmAddCod::capacityReached()
{
    CreateKeyFile(KeyFilePath(PathDati), {10, 11, 12, 13});
    // Capacity 5 with 3 locations used leaves room for two.
    frmAddCod *d = Open(CodesAt(3, Range(1, 3)), 5, 2, 1);
    QVERIFY(d);
    const AddCodControls c(d);
    QString message;
    // The label is read when the box appears, showing what the dialog set just before it.
    boxes->onShow = [&](const ScriptedMessageBoxes::Shown &) { message = c.lblMessage->text(); };
    // Without transmitters, only the pool of four bounds the virtual codes while typing, so 4 is
    // accepted.
    QTest::keyClicks(c.txtNumCodVirt, "4");
    c.ckCh[1]->setChecked(true);
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);

    QCOMPARE(message, QStringLiteral("MAXIMUM MEMORY CAPACITY REACHED"));
    QCOMPARE(boxes->texts(), QStringList{k269});
    QCOMPARE(owner->Modals(), QList<int>{1});
    QList<CodeRow> expected = before;
    // Only locations 4 and 5 are written, with the first two codes in the pool.
    expected << Written(4, "10", " X  ", "X") << Written(5, "11", " X  ", "X");
    QCOMPARE(owner->Table(), expected);
    // Every pool row taken stays taken, written or not.
    QCOMPARE(KeyStates(), (QMap<int, QString>{{10, "L"}, {11, "L"}, {12, "L"}, {13, "L"}}));
}

void TestFrmAddCod::virtualCodes()
{
    // Six free codes, listed out of order, and code 50 already taken.
    CreateKeyFile(KeyFilePath(PathDati), {500, 300, 100, 400, 200, 600}, {50});
    QList<CodeRow> rows = CodesAt(10, {});
    rows[0] = UsedLocation(1, "300", "XXXX");
    frmAddCod *d = Open(rows, 1000, 2, 3);
    QVERIFY(d);
    const AddCodControls c(d);
    QCOMPARE(Access::NumVirtDisp(d), 6);
    QTest::keyClicks(c.txtNumCodVirt, "5");
    c.ckCh[0]->setChecked(true);
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);

    // The five lowest available codes; 300 is stored already and skipped.
    QCOMPARE(boxes->texts(), QStringList{k269});
    QCOMPARE(owner->Modals(), QList<int>{1});
    QList<CodeRow> expected = before;
    expected[1] = Written(2, "100", "X   ", "X");
    expected[2] = Written(3, "200", "X   ", "X");
    expected[3] = Written(4, "400", "X   ", "X");
    expected[4] = Written(5, "500", "X   ", "X");
    QCOMPARE(owner->Table(), expected);
    // All five chosen codes are marked taken, including the skipped 300, while 600 stays free.
    QCOMPARE(KeyStates(),
             (QMap<int, QString>{{50, "L"}, {100, "L"}, {200, "L"}, {300, "L"}, {400, "L"}, {500, "L"}, {600, "0"}}));
}

void TestFrmAddCod::virtualCodesNeedAChannel()
{
    CreateKeyFile(KeyFilePath(PathDati), {1, 2, 3});
    frmAddCod *d = Open(CodesAt(3, {}), 1000, 2, 1);
    QVERIFY(d);
    const AddCodControls c(d);
    QTest::keyClicks(c.txtNumCodVirt, "2");
    // Virtual codes with no channel ticked are refused with a box, while plain transmitters
    // without a channel are accepted in writing_data.
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    QCOMPARE(boxes->texts(), QStringList{"Choose at least one channel!"});
    QCOMPARE(boxes->shown[0].icon, MsgIcon::Exclamation);
    QVERIFY(owner->events.isEmpty());
    QVERIFY(Access::IsLoaded(d));
    QCOMPARE(owner->Table(), before);
    QCOMPARE(KeyStates().values().count("L"), 0);

    // Virtual codes equal to consecutive codes: both entries are written.
    CreateKeyFile(KeyFilePath(PathDati), {501});
    delete dlg;
    d = Open(CodesAt(1, {}), 1000, 2, 1);
    QVERIFY(d);
    const AddCodControls c2(d);
    QTest::keyClicks(c2.txtNumTrasm, "2");
    QTest::keyClicks(c2.txtCodPart, "500");
    QTest::keyClicks(c2.txtNumCodVirt, "1");
    c2.ckCh[0]->setChecked(true);
    QTest::mouseClick(c2.cmdOK, Qt::LeftButton);
    QCOMPARE(owner->Table(), (QList<CodeRow>{Written(1, "500", "X   "), Written(2, "501", "X   "), Written(3, "501", "X   ", "X")}));
}

void TestFrmAddCod::closeWhileVirtualCodesAreTakenIsRefused()
{
    CreateKeyFile(KeyFilePath(PathDati), {1, 2, 3});
    frmAddCod *d = Open(CodesAt(5, {}), 1000, 2, 1);
    QVERIFY(d);
    const AddCodControls c(d);
    QTest::keyClicks(c.txtNumCodVirt, "3");
    c.ckCh[0]->setChecked(true);
    // Delivered while the loop over the virtual codes lets window events run.
    QCoreApplication::postEvent(d, new QCloseEvent);
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    QCOMPARE(owner->Modals(), QList<int>{1});
    // The third virtual code is still written despite the close request.
    QCOMPARE(owner->Table()[2], Written(3, "3", "X   ", "X"));
    QVERIFY(DialogOwner::Released(dlg));
}

void TestFrmAddCod::memoryType1List()
{
    frmAddCod *d = Open({}, 1000, 1);
    QVERIFY(d);
    const AddCodControls c(d);
    QTest::keyClicks(c.txtNumTrasm, "2");
    QTest::keyClicks(c.txtCodPart, "50");
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    QCOMPARE(boxes->texts(), QStringList{"Choose at least one channel!"});
    QVERIFY(owner->events.isEmpty());

    // Memory type 1 writes one row per channel for each code, code by code: 50 on the second and
    // fourth channel, then 51.
    QTest::mouseClick(c.ckCh[1], Qt::LeftButton);
    QTest::mouseClick(c.ckCh[3], Qt::LeftButton);
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    // Still one box: the earlier channel warning. The successful run adds none.
    QCOMPARE(boxes->shown.size(), 1);
    QCOMPARE(owner->Modals(), QList<int>{1});
    QCOMPARE(owner->Table(), (QList<CodeRow>{Written(1, "50", " X  "), Written(2, "50", "   X"), Written(3, "51", " X  "),
                                             Written(4, "51", "   X")}));
}

void TestFrmAddCod::memoryType1ListEndsAt300()
{
    frmAddCod *d = Open({}, 1000, 1);
    QVERIFY(d);
    const AddCodControls c(d);
    QTest::keyClicks(c.txtNumTrasm, "200");
    QTest::keyClicks(c.txtCodPart, "1");
    QTest::mouseClick(c.ckCh[0], Qt::LeftButton);
    QTest::mouseClick(c.ckCh[2], Qt::LeftButton);
    // 200 transmitters on two channels would need 400 rows, within the capacity of 1000.
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    // 150 transmitters on two channels fill the list; the user is told that not all were added.
    QCOMPARE(boxes->texts(), QStringList{k269});
    QCOMPARE(owner->Modals(), QList<int>{1});
    const QList<CodeRow> t = owner->Table();
    QCOMPARE(t.size(), 300);
    // The list stops at 300 rows, so the last is code 150 on the third channel.
    QCOMPARE(t.last(), Written(300, "150", "  X "));
}

void TestFrmAddCod::memoryType1TooManyLocations()
{
    // Virtual codes alone are compared with the capacity only at OK: 600 codes on two channels
    // would take 1200 locations.
    CreateKeyFile(KeyFilePath(PathDati), Range(1, 600));
    // Three empty locations and a capacity of 1000, with 600 free key codes.
    frmAddCod *d = Open(CodesAt(3, {}), 1000, 1, 1);
    QVERIFY(d);
    const AddCodControls c(d);
    QTest::keyClicks(c.txtNumCodVirt, "600");
    QTest::mouseClick(c.ckCh[0], Qt::LeftButton);
    QTest::mouseClick(c.ckCh[3], Qt::LeftButton);
    // With no transmitters, the second channel is accepted while typing.
    QVERIFY(c.ckCh[3]->isChecked());
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    QCOMPARE(boxes->texts(), QStringList{"Reduce the number of chosen transmitters or the channels!"});
    QCOMPARE(boxes->shown[0].icon, MsgIcon::Exclamation);
    QVERIFY(owner->events.isEmpty());
    QVERIFY(Access::IsLoaded(d));
    QCOMPARE(owner->Table(), before);
    QCOMPARE(KeyStates().values().count("L"), 0);
}

void TestFrmAddCod::listCapacityIsAnError()
{
    // A capacity above 1000 lets more entries through than the list holds.
    frmAddCod *d = Open({}, 2000);
    QVERIFY(d);
    const AddCodControls c(d);
    QTest::keyClicks(c.txtNumTrasm, "1500");
    QTest::keyClicks(c.txtCodPart, "1");
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    // OK raises a plain error box, ends the dialog with 0 and writes nothing.
    QCOMPARE(boxes->texts(), QStringList{"Subscript out of range"});
    QCOMPARE(boxes->shown[0].icon, MsgIcon::None);
    QCOMPARE(owner->Modals(), QList<int>{0});
    QVERIFY(owner->Table().isEmpty());
    QVERIFY(DialogOwner::Released(dlg));
}

void TestFrmAddCod::unknownMemoryType()
{
    // Memory type 4 is neither 1 nor 2.
    frmAddCod *d = Open(CodesAt(3, {}), 1000, 4);
    QVERIFY(d);
    const AddCodControls c(d);
    QTest::keyClicks(c.txtNumTrasm, "2");
    QTest::keyClicks(c.txtCodPart, "9");
    QTest::mouseClick(c.cmdOK, Qt::LeftButton);
    // OK ends with 0, with no box and no write, even though the input passes the checks.
    QVERIFY(boxes->shown.isEmpty());
    QCOMPARE(owner->Modals(), QList<int>{0});
    QCOMPARE(owner->Table(), before);
}

QTEST_MAIN(TestFrmAddCod)
#include "test_frmaddcod.moc"
