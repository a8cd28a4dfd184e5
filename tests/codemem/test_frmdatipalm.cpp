// The code-memory window on a scripted interface and a fake clock: load, the 1000-location read
// with its retry question, the ways out and what each does with the working copy, and the save.
#include "codedb/CodeDatabase.h"
#include "codemem/frmDatiPalm.h"
#include "controls/RecordsetModel.h"
#include "modules/BasLingua.h"
#include "modules/Module1.h"
#include "support/CodeDbFixture.h"
#include "support/CodeMemRig.h"
#include "support/FakeClock.h"
#include "support/FakePortTable.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/ScriptedSerial.h"
#include "support/frmDatiPalmTestAccess.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QWindow>
#include <QtTest>

#include <functional>
#include <map>

namespace {

using Access = frmDatiPalmTestAccess;

// The question shown when a location or a store gets no answer. Yes repeats the attempt and No
// gives up, as readRetry and saveStoppedThenRepeated trace.
const QString kRetry = QStringLiteral("Error in trasmission\r\nRetry ?");
// The message that ends a save stopped by No, a vanished port or an overflowing code. In each of
// those cases the window stays open with its changes still marked.
const QString kWriteCancelled = QStringLiteral("Write operation cancelled!\r\nAttention: the palm memory cannot be used!!\r\n"
                                               "Repeat the write operation as soon as possible!");

// Turns hex text into the bytes written to or expected from the scripted port, so commands and
// stores can be compared as hex.
QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The user's click on the window's close box.
void CloseBox(QWidget *w)
{
    // Sent to the window handle rather than calling close(), so it takes the route of the user's
    // close box. The window must already be shown to have a handle.
    QCloseEvent e;
    QCoreApplication::sendEvent(w->windowHandle(), &e);
}

// An edit as the grid or a dialog makes it: the row changes and is marked for the save.
void EditRow(frmDatiPalm *w, int loc, const QString &field, const QString &value)
{
    // A failing QVERIFY here only returns from this helper. The test is marked failed, but the
    // caller goes on with its next line.
    QVERIFY(EditLocation(w, loc, field, value));
}

// The rows of the window's working copy marked for the save.
int Marked(frmDatiPalm *w)
{
    // Counts the DaAggior flags in the file behind the working copy. Each true flag adds one, so
    // the result is the number of rows the next save would look at.
    int n = 0;
    for (const CodeRow &r : ReadCodici(Access::Dati(w).FileName))
        n += r.DaAggior;
    return n;
}

// The working copy is the file Dati.$$$ in the fixture folder. Its presence after a way out tells
// whether that way kept or deleted it.
bool HasCopy(const TempDataFolder &dir)
{
    return dir.Files().contains("Dati.$$$");
}

} // namespace

// Each slot builds its own CodeMemFixture, so no test sees another's port log, message boxes or
// files. Only cancelBeforeTheRead changes process state, the current folder, and it restores that
// before returning.
class TestFrmDatiPalm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Captions and message texts below are compared in English, so the language must be loaded
        // before any window is built.
        const int16_t english = 2;
        CaricaLingua(english);
    }

    void readFillsTableAndGrid()
    {
        CodeMemFixture f;
        // Taken before the read and compared at the end: the read must work on the copy and leave
        // the template file byte for byte unchanged.
        const QByteArray templateHash = FileHash(TemplatePath(PathDati));
        {
            // A stale file with the working copy's name and no database in it must not stop the
            // read. The 1000 rows checked below show it was not used as the copy.
            QFile junk(f.dir.File("Dati.$$$")); // left by an earlier opening
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("not a database");
        }
        f.rig.memory[0] = Image(305419896, 0x05, 258);
        // This is location 3. Row r3 shows the code as "---------" while the channel marks " X X"
        // and counter 7 stay, unlike a location that is wholly empty.
        f.rig.memory[2] = Image(0, 0x0A, 7);            // code bytes zero: shown empty, flags kept
        // Location 4, whose code has the top bit set. Row 4 expects "2147483649", so the code is
        // read as unsigned, not as a negative number.
        f.rig.memory[3] = Image(2147483649u, 0x02, 0);  // above the signed range
        f.rig.memory[4] = Hex("FFFFFFFF0F123400");      // empty whatever the other bytes hold
        // Location 1000, flags 0xF1 and the largest counter. Only CHA is shown ("X   "), so the
        // upper flag bits play no part in the channel marks.
        f.rig.memory[999] = Image(1, 0xF1, 65535);

        frmDatiPalm *w = f.Show();
        const CodeMemControls c(w);
        QCOMPARE(w->windowTitle(), QString("DATA MEMORY"));
        QCOMPARE(c.cmdChiudi->text(), QString("&CANCEL"));
        QCOMPARE(c.cmdSalva->text(), QString("&SAVE"));
        QCOMPARE(c.cmdAddCod->text(), QString("&Add Codes"));
        QCOMPARE(c.cmdElimCod->text(), QString("&Delete Codes"));
        QCOMPARE(c.cmdCSV->text(), QString("FILE CSV"));
        QStringList captions;
        for (int column = 0; column < 6; ++column)
            captions << c.rsDati->headerData(column, Qt::Horizontal).toString();
        QCOMPARE(captions, (QStringList{"Memory Location", "CHA", "CHB", "CHC", "CHD", "Transmitter Code"}));
        // Before the read, no grid column is selected and the buffer flag is clear.
        QCOMPARE(Access::ColSel(w), int16_t(-1));
        QVERIFY(!Access::BufPieno(w));

        // The read is over, yet f.chiudi is still 0: a completed read keeps the window open.
        QVERIFY(f.ReadDone());
        QCOMPARE(f.chiudi, 0);
        QCOMPARE(Access::TipoMem(w), int16_t(2));
        QCOMPARE(Access::MaxCod(w), int16_t(1000));
        QVERIFY(!Access::Modificato(w));
        QCOMPARE(c.prgBarMem->maximum(), 1000);
        QCOMPARE(c.prgBarMem->value(), 1000);

        // One read per location, in order, on the port at 19200 baud.
        QList<int> expected;
        // One read command per location from 1 to 1000, with no location skipped or repeated, even
        // the empty ones.
        for (int i = 1; i <= 1000; ++i)
            expected << i;
        QCOMPARE(f.rig.ReadLocations(), expected);
        // The first and last commands bracket the read: location 1 is read first and location 1000
        // last.
        QCOMPARE(f.rig.writes.first(), Hex("2652440008"));
        QCOMPARE(f.rig.writes.last(), Hex("2652441F40"));
        auto *serial = f.rig.serial;
        // Port 4 is the port the window opens. loadOrReadFails uses this to make the open fail, by
        // leaving only port 9 in the table.
        QCOMPARE(serial->events.first(), QString("open COM4 19200,N,8,1"));

        // The table: 1000 rows in location order, none marked.
        const QList<CodeRow> rows = f.Rows();
        QCOMPARE(rows.size(), 1000);
        for (int i = 0; i < 1000; ++i) {
            QCOMPARE(rows[i].LocMem, i + 1);
            QVERIFY(!rows[i].DaAggior);
            // Every read row starts unmarked with CodVirt a single space, whether the location was
            // used or empty.
            QCOMPARE(rows[i].CodVirt, QString(" "));
        }
        CodeRow r1 = UsedLocation(1, "305419896", "X X ");
        r1.Contatore = 258;
        QCOMPARE(rows[0], r1);
        // EmptyLocations(n) returns empty rows indexed from location 1, so index 1 is the empty
        // row for location 2.
        QCOMPARE(rows[1], EmptyLocations(2)[1]);
        CodeRow r3 = UsedLocation(3, "---------", " X X");
        r3.Contatore = 7;
        QCOMPARE(rows[2], r3);
        QCOMPARE(rows[3], UsedLocation(4, "2147483649", " X  "));
        QCOMPARE(rows[4], EmptyLocations(5)[4]);
        // Code 1 is a used location, unlike code zero at location 3, which is shown as dashes.
        CodeRow r1000 = UsedLocation(1000, "1", "X   ");
        r1000.Contatore = 65535;
        QCOMPARE(rows[999], r1000);

        // The grid shows them, location 1 current.
        QCOMPARE(c.rsDati->rowCount(), 1000);
        QCOMPARE(c.rsDati->data(c.rsDati->index(0, 0)).toInt(), 1);
        QCOMPARE(c.rsDati->data(c.rsDati->index(0, 5)).toString(), QString("305419896"));
        QCOMPARE(c.rsDati->data(c.rsDati->index(0, 1)).toString(), QString("X"));
        QCOMPARE(c.rsDati->data(c.rsDati->index(999, 5)).toString(), QString("1"));
        QCOMPARE(c.dbgrdDati->currentIndex().row(), 0);
        // Location 1 is current in both the grid and rsCod after the read.
        QCOMPARE(Access::Dati(w).rsCod->Fields("LocMem").Value().toInt(), 1);
        // The grid's current row is rsCod's current row, both ways.
        c.dbgrdDati->setCurrentIndex(c.rsDati->index(9, 2));
        QCOMPARE(Access::Dati(w).rsCod->Fields("LocMem").Value().toInt(), 10);
        // The other direction needs the explicit SyncCurrent. After FindFirst on LocMem 321, the
        // grid row becomes 320 only once the model is synced.
        Access::Dati(w).rsCod->FindFirst("LocMem=321");
        c.rsDati->SyncCurrent();
        QCOMPARE(c.dbgrdDati->currentIndex().row(), 320);
        QVERIFY(c.cmdSalva->isEnabled() && c.cmdChiudi->isEnabled() && c.dbgrdDati->isEnabled());
        // Delete stays disabled after the read, while Save, Cancel and the grid are enabled.
        QVERIFY(!c.cmdElimCod->isEnabled());
        // Same check as at the start: only the working copy is written during the read.
        QCOMPARE(FileHash(TemplatePath(PathDati)), templateHash);
    }

    void readRetry_data()
    {
        QTest::addColumn<bool>("retry");
        QTest::newRow("Yes retries the location") << true;
        QTest::newRow("No cancels the read") << false;
    }
    // Traced for Yes: three silent reads of 500, the question, then a fourth read that succeeds,
    // so count(500) is 4. Traced for No: the read stops after the third, so 500 is the last
    // location read and the window goes away.
    void readRetry()
    {
        QFETCH(bool, retry);
        CodeMemFixture f;
        const QByteArray templateHash = FileHash(TemplatePath(PathDati));
        // The first three reads of location 500 get no answer. The locations hold different
        // codes: three answers owed for an image that the next locations also hold would each
        // cost one of their attempts, until the answers owed are forgotten.
        for (int i = 1; i <= sim::MpiModel::kLocations; ++i)
            f.rig.mpi.SetLocation(i, sim::MpiModel::Image(uint32_t(i), 0x01, 0));
        // Only the read command for location 500 matches, and only its next three sends fall
        // silent. The fourth read of 500 gets the normal answer.
        f.rig.mpi.OverrideNext(3, sim::Fault::Silence(), sim::Equals(sim::MpiModel::ReadCommand(500)));
        // Only one answer is scripted, since the question is asked once in either row: after the
        // three failed attempts at location 500.
        f.boxes.answers = {retry ? MsgResult::Yes : MsgResult::No};
        bool heldOff = false;
        int progressAtQuestion = -1;
        f.Show();
        const CodeMemControls c(f.w);
        // Set after Show but before the read, which starts a few milliseconds later, so it sees
        // the retry question. f.w is checked because the pointer may be null once the window is
        // gone.
        f.boxes.onShow = [&](const ScriptedMessageBoxes::Shown &s) {
            if (s.text == kRetry && f.w) {
                // While the question is up, every input control is disabled, so the user cannot
                // save, cancel, add codes or edit mid-read.
                heldOff = !c.cmdSalva->isEnabled() && !c.cmdChiudi->isEnabled()
                    && !c.cmdAddCod->isEnabled() && !c.cmdCSV->isEnabled() && !c.dbgrdDati->isEnabled();
                progressAtQuestion = c.prgBarMem->value();
            }
        };

        if (retry) {
            QVERIFY(f.ReadDone());
            QCOMPARE(f.boxes.texts(), QStringList{kRetry});
            QCOMPARE(f.rig.ReadLocations().count(500), 4);
            QCOMPARE(f.Rows().size(), 1000);
            QCOMPARE(f.chiudi, 0);
        } else {
            QVERIFY(f.Gone());
            QCOMPARE(f.boxes.texts(), (QStringList{kRetry, "Read operation cancelled!"}));
            QCOMPARE(f.boxes.shown[1].icon, MsgIcon::Exclamation);
            QCOMPARE(f.boxes.shown[1].title, AppTitle());
            QCOMPARE(f.rig.ReadLocations().count(500), 3);
            QCOMPARE(f.rig.ReadLocations().last(), 500);
            QCOMPARE(f.chiudi, 1);
            QVERIFY(!HasCopy(f.dir));
        }
        QCOMPARE(f.boxes.shown[0].icon, MsgIcon::Question);
        QCOMPARE(f.boxes.shown[0].buttons, MsgButtons::YesNo);
        QCOMPARE(f.boxes.shown[0].title, AppTitle());
        QVERIFY(heldOff);
        // Locations 1 to 499 were read before 500 failed. The bar shows 499, not 500, at the
        // question.
        QCOMPARE(progressAtQuestion, 499);
        QCOMPARE(FileHash(TemplatePath(PathDati)), templateHash);
    }

    void loadOrReadFails_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("shown");
        QTest::newRow("port cannot be opened") << "port" << "Port does not exist" << false;
        QTest::newRow("template missing") << "template" << "Dati.qvx" << true;
        QTest::newRow("port vanishes during the read") << "vanish" << "Port vanished" << true;
        QTest::newRow("database fails during the read") << "database" << "" << true;
    }
    // Each row expects the same end: one plain OK message from the program, the window gone with
    // f.chiudi at 1, and no working copy left. Only the port row ends before the window shows.
    void loadOrReadFails()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(bool, shown);
        // Passes false only in the template-missing row. Every other row gets the fixture's
        // default setup.
        CodeMemFixture f(fault != "template");
        if (fault == "port")
            f.rig.existingPorts = {9};
        f.Show();
        if (fault == "vanish" || fault == "database") {
            f.rig.onWrite = [&](const QByteArray &w) {
                // Both faults are set up at the write of location 200's read command. Whatever the
                // fault, the read then breaks off part way, after the window has shown.
                if (w != Hex("2652440640")) // location 200
                    return;
                if (fault == "vanish")
                    f.rig.serial->VanishOnNextInput();
                else
                    Access::Dati(f.w).rsCarica->Close(); // the second pass then cannot append
            };
        }
        // Only a port that cannot be opened stops the window before it shows. The other faults
        // come with the window visible.
        QCOMPARE(f.w->isVisible(), shown);
        QVERIFY(f.Gone());
        QCOMPARE(f.boxes.shown.size(), 1);
        // The expected text is only a fragment of the message. The empty fragment of the database
        // row passes on any text that is not empty.
        QVERIFY2(f.boxes.shown[0].text.contains(message) && !f.boxes.shown[0].text.isEmpty(), qPrintable(f.boxes.shown[0].text));
        QCOMPARE(f.boxes.shown[0].icon, MsgIcon::None);
        QCOMPARE(f.boxes.shown[0].buttons, MsgButtons::OK);
        QCOMPARE(f.boxes.shown[0].title, AppTitle());
        QCOMPARE(f.chiudi, 1);
        // A read failing at any stage leaves no Dati.$$$ behind.
        QVERIFY(!HasCopy(f.dir));
        // With no port, not one command goes out.
        if (fault == "port")
            QVERIFY(f.rig.writes.isEmpty());
    }

    // The buttons are enabled from the moment the window shows, a few milliseconds before the
    // read starts: a Save clicked then has no working copy to look at and does nothing.
    void saveBeforeTheRead()
    {
        CodeMemFixture f;
        // A used location without a channel would raise the channel warning on a real save. No
        // message at all shows the early click did nothing.
        f.rig.memory[0] = Image(10, 0x00, 0); // a used location without a channel
        f.Show();
        const CodeMemControls c(f.w);
        // dbCod is still null when the click comes, which is the condition under which Save does
        // nothing.
        QVERIFY(c.cmdSalva->isEnabled() && !Access::Dati(f.w).dbCod);
        QTest::mouseClick(c.cmdSalva, Qt::LeftButton);
        QVERIFY(f.ReadDone());
        QVERIFY(f.boxes.shown.isEmpty());
        QVERIFY(f.rig.Stores().isEmpty());
        QCOMPARE(f.chiudi, 0);
        QCOMPARE(f.Rows().size(), 1000);
    }

    // Cancel clicked in those milliseconds: the window closes and deletes nothing, as it has made
    // nothing yet; files of the same names as a copy's logs, in the folder the program runs in,
    // stay.
    void cancelBeforeTheRead()
    {
        CodeMemFixture f;
        const QString cwd = QDir::currentPath();
        // Restores the current folder when the test ends, even on a failed QVERIFY, so later tests
        // do not run inside this fixture's folder.
        struct Restore {
            QString path;
            ~Restore() { QDir::setCurrent(path); }
        } restore{cwd};
        QVERIFY(QDir::setCurrent(f.dir.Path()));
        // Empty files named as a copy's logs, in the folder that is now current. The final listing
        // must still hold them, because nothing was made to delete.
        for (const char *name : {"-wal", "-shm", "-journal"}) {
            QFile file(f.dir.File(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QStringList files = f.dir.Files();
        f.Show();
        const CodeMemControls c(f.w);
        QVERIFY(c.cmdChiudi->isEnabled() && !Access::Dati(f.w).dbCod);
        QTest::mouseClick(c.cmdChiudi, Qt::LeftButton);
        QVERIFY(f.Gone());
        QCOMPARE(f.chiudi, 1);
        QVERIFY(f.boxes.shown.isEmpty());
        QVERIFY(f.rig.writes.isEmpty());
        // The folder listing is identical before and after: nothing created, nothing deleted.
        QCOMPARE(f.dir.Files(), files);
    }

    // Another instance of the program in the same folder has its window open on the working
    // copy: this window's read stops at once with a message, and the other copy stays as it is.
    void copyInUseByAnotherInstance()
    {
        CodeMemFixture f;
        // A second database object stands in for the other instance. It opens the same working
        // copy and adds a marked row, so the copy is in use and holds data the window must not
        // touch.
        CodeDatabase other;
        other.OpenWorkingCopy(PathDati);
        other.rsCarica->AddNew();
        other.rsCarica->Fields("LocMem") = 1;
        other.rsCarica->Fields("CodTrasm") = "77";
        other.rsCarica->Fields("DaAggior") = true;
        other.rsCarica->Update();
        const QStringList files = f.dir.Files();

        f.Show();
        // The window goes away without reading: no read command is sent, and the message names the
        // working copy's path.
        QVERIFY(f.Gone());
        QCOMPARE(f.chiudi, 1);
        QCOMPARE(f.boxes.shown.size(), 1);
        QVERIFY2(f.boxes.shown[0].text.contains(WorkingCopyPath(PathDati)) && f.boxes.shown[0].text.contains("in use by another"),
                 qPrintable(f.boxes.shown[0].text));
        QCOMPARE(f.boxes.shown[0].icon, MsgIcon::None);
        QVERIFY(f.rig.ReadLocations().isEmpty());
        QCOMPARE(f.dir.Files(), files);
        // Requery re-reads from the file. The other instance still finds its one row with code 77,
        // so the refused window did not reset or delete the copy.
        other.rsCod->Requery();
        QCOMPARE(other.rsCod->RecordCount(), 1L);
        QCOMPARE(other.rsCod->Fields("CodTrasm").Value().toString(), QString("77"));
        // Cancel on the other instance removes the copy and its files, leaving only the template
        // Dati.qvx in the folder.
        other.CloseWorkingCopy(WayOut::Cancel);
        QCOMPARE(f.dir.Files(), QStringList{"Dati.qvx"});
    }

    void closeBoxDuringRead()
    {
        CodeMemFixture f;
        f.Show();
        // postEvent, not sendEvent: the close is queued during the write and handled only when the
        // read loop lets events through. That happens before location 201 is asked for, as the 200
        // reads show.
        f.rig.onWrite = [&](const QByteArray &w) {
            if (w == Hex("2652440640")) // location 200: the close box is clicked meanwhile
                QCoreApplication::postEvent(f.w->windowHandle(), new QCloseEvent);
        };
        QVERIFY(f.Gone());
        QCOMPARE(f.rig.ReadLocations().size(), 200);
        QVERIFY(f.boxes.shown.isEmpty());
        QCOMPARE(f.chiudi, 1);
        // Closing mid-read deletes the partial copy and asks nothing.
        QVERIFY(!HasCopy(f.dir));
    }

    void leaveWindow_data()
    {
        QTest::addColumn<QString>("way");     // cancel, closebox, owner
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("copyLeft");
        QTest::newRow("cancel, no edit") << "cancel" << false << true << false << true << false;
        QTest::newRow("close box, no edit") << "closebox" << false << true << false << true << false;
        QTest::newRow("cancel after an edit, No") << "cancel" << true << false << true << false << true;
        QTest::newRow("cancel after an edit, Yes") << "cancel" << true << true << true << true << false;
        QTest::newRow("close box after an edit, No") << "closebox" << true << false << true << false << true;
        QTest::newRow("close box after an edit, Yes") << "closebox" << true << true << true << true << false;
        // A close() from the owner skips the question and closes, yet the edited copy stays on
        // disk.
        QTest::newRow("closed by the owner after an edit") << "owner" << true << false << false << true << true;
    }
    // The edit sets ChB on location 7, whose flags 0x01 had only ChA. With no edit, leaving asks
    // nothing and deletes the copy. After an edit, Cancel and the close box ask first. No keeps
    // the window, the edit and the copy, while Yes closes and deletes the copy.
    void leaveWindow()
    {
        QFETCH(QString, way);
        QFETCH(bool, edited);
        QFETCH(bool, answerYes);
        QFETCH(bool, asked);
        QFETCH(bool, closes);
        QFETCH(bool, copyLeft);
        CodeMemFixture f;
        const QByteArray templateHash = FileHash(TemplatePath(PathDati));
        f.rig.memory[6] = Image(777, 0x01, 3);
        f.boxes.answers = {answerYes ? MsgResult::Yes : MsgResult::No};
        // Open(false) is used for windows that must stay open after the read.
        QVERIFY(f.Open(false));
        const CodeMemControls c(f.w);
        if (edited)
            EditRow(f.w, 7, "ChB", "X");

        if (way == "cancel")
            QTest::mouseClick(c.cmdChiudi, Qt::LeftButton);
        else if (way == "closebox")
            CloseBox(f.w);
        else
            f.w->close();

        if (asked) {
            QCOMPARE(f.boxes.texts(), QStringList{"Attention: all changes will be cancelled!\r\nContinue ?"});
            QCOMPARE(f.boxes.shown[0].icon, MsgIcon::Question);
            QCOMPARE(f.boxes.shown[0].buttons, MsgButtons::YesNo);
        } else {
            QVERIFY(f.boxes.shown.isEmpty());
        }
        if (closes) {
            QVERIFY(f.Gone());
            QCOMPARE(f.chiudi, 1);
        } else {
            // The window is kept after No. The short wait gives a queued close the chance to show
            // itself, were one pending.
            QTest::qWait(20);
            QVERIFY(f.w && f.w->isVisible());
            QCOMPARE(f.chiudi, 0);
            QVERIFY(Access::Modificato(f.w));
            // Both the table and the grid still show the edit, row index 6 being location 7.
            QCOMPARE(f.Rows()[6].ChB, QString("X")); // the change is kept
            QCOMPARE(c.rsDati->data(c.rsDati->index(6, 2)).toString(), QString("X"));
        }
        // A copy is left exactly in the rows that end with changes unsaved: after No, or when the
        // owner closes.
        QCOMPARE(HasCopy(f.dir), copyLeft);
        QCOMPARE(FileHash(TemplatePath(PathDati)), templateHash);
    }

    void saveWithoutChanges()
    {
        CodeMemFixture f;
        // Location 10 is used but never edited, so the save has nothing to send.
        f.rig.memory[9] = Image(1234, 0x03, 9);
        int progressAtEnd = -1;
        bool copyGoneAtMessage = false;
        f.Show();
        const CodeMemControls c(f.w);
        // Runs when the report appears, recording the bar and whether Dati.$$$ is already gone at
        // that moment.
        f.boxes.onShow = [&](const ScriptedMessageBoxes::Shown &) {
            if (f.w)
                progressAtEnd = c.prgBarMem->value();
            copyGoneAtMessage = !HasCopy(f.dir); // closed and deleted before the report
        };
        QVERIFY(f.ReadDone());
        QTest::mouseClick(c.cmdSalva, Qt::LeftButton);
        QVERIFY(f.Gone());
        // No row is marked, so no store is sent, yet the save still reports success and closes the
        // window.
        QVERIFY(f.rig.Stores().isEmpty());
        QCOMPARE(f.boxes.texts(), QStringList{"DATA TRANSFERED"});
        QCOMPARE(f.boxes.shown[0].icon, MsgIcon::Information);
        QCOMPARE(f.boxes.shown[0].buttons, MsgButtons::OK);
        QVERIFY(copyGoneAtMessage);
        // The bar ends full, at 1000, when the report shows.
        QCOMPARE(progressAtEnd, 1000);
        QCOMPARE(f.chiudi, 1);
        QVERIFY(!HasCopy(f.dir));
    }

    void saveChannelWarning_data()
    {
        QTest::addColumn<bool>("proceed");
        QTest::newRow("No shows the location") << false;
        QTest::newRow("Yes saves") << true;
    }
    // Locations 3 and 15 have channels, 7 and 12 do not. The warning is raised although only
    // location 15 was edited, so the check covers every used location, not just the changed ones.
    void saveChannelWarning()
    {
        QFETCH(bool, proceed);
        CodeMemFixture f;
        f.rig.memory[2] = Image(30, 0x01, 0);
        f.rig.memory[6] = Image(70, 0x00, 5);   // used, no channel, not changed
        f.rig.memory[11] = Image(120, 0x00, 0); // used, no channel, later
        f.rig.memory[14] = Image(150, 0x01, 0);
        f.boxes.answers = {proceed ? MsgResult::Yes : MsgResult::No};
        QVERIFY(f.Open(false));
        const CodeMemControls c(f.w);
        EditRow(f.w, 15, "ChD", "X");
        QCOMPARE(Access::Dati(f.w).rsCod->Fields("LocMem").Value().toInt(), 15);
        // EditRow moves rsCod to location 15. The grid follows only after SyncCurrent, landing on
        // row 14.
        c.rsDati->SyncCurrent(); // the grid follows its recordset
        QCOMPARE(c.dbgrdDati->currentIndex().row(), 14);

        QTest::mouseClick(c.cmdSalva, Qt::LeftButton);
        QCOMPARE(f.boxes.shown.first().text, QString("ATTENTION! One or more memory locations do not have their channels "
                                                      "enabled.\r\nProceed anyway?"));
        QCOMPARE(f.boxes.shown.first().icon, MsgIcon::Question);
        QCOMPARE(f.boxes.shown.first().title, AppTitle());
        if (!proceed) {
            QCOMPARE(f.boxes.shown.size(), 1);
            QVERIFY(f.rig.Stores().isEmpty());
            // After No, the current row is location 7, the lowest used location without a channel.
            // It comes before location 12 and was never edited.
            QCOMPARE(Access::Dati(f.w).rsCod->Fields("LocMem").Value().toInt(), 7);
            QCOMPARE(c.dbgrdDati->currentIndex().row(), 6);
            QVERIFY(f.w->isEnabled() && f.w->isVisible());
            QVERIFY(HasCopy(f.dir));
        } else {
            QVERIFY(f.Gone());
            // With Yes, only the edited location 15 is stored. The unchanged locations 7 and 12
            // are not sent, even with no channel.
            QCOMPARE(f.rig.Stores(), QList<QByteArray>{Hex("264D4D000000962D092D0000")});
            QCOMPARE(f.boxes.texts().last(), QString("DATA TRANSFERED"));
            QVERIFY(!HasCopy(f.dir));
        }
    }

    // Edits come in the order 3, 9, 5, but stores go out in the order 3, 5, 9. Location 13, used
    // but unedited, is not sent.
    void saveSendsChangedRowsInLocationOrder()
    {
        CodeMemFixture f;
        f.rig.memory[2] = Image(305419896, 0x01, 258);
        f.rig.memory[4] = Image(5000, 0x03, 0);
        f.rig.memory[8] = Image(9, 0x0F, 65535);
        f.rig.memory[10] = Image(11, 0x01, 1);
        f.rig.memory[12] = Image(13, 0x01, 1); // not changed: not sent
        QVERIFY(f.Open(false));
        const CodeMemControls c(f.w);
        EditRow(f.w, 3, "ChC", "X");
        EditRow(f.w, 9, "ChA", " ");
        EditRow(f.w, 5, "ChB", " ");
        // A code of dashes empties location 11. Its row is marked but sends nothing, and it raises
        // no channel warning despite the cleared ChA.
        EditRow(f.w, 11, "CodTrasm", "---------"); // blanked: skipped
        EditRow(f.w, 11, "ChA", "");
        // Location 20 was empty. Marking it sends nothing, as the three expected stores show.
        EditRow(f.w, 20, "ChA", " ");              // empty location marked in vain

        // While rows are sent the window takes no input, not even its close box.
        bool disabledWhileSending = true;
        // Each store goes out with a close request queued behind it. The window must be disabled
        // at every store, and all three stores still go out before it closes.
        f.rig.onWrite = [&](const QByteArray &w) {
            if (!w.startsWith("&MM"))
                return;
            disabledWhileSending = disabledWhileSending && !f.w->isEnabled();
            QCoreApplication::postEvent(f.w->windowHandle(), new QCloseEvent);
        };
        QTest::mouseClick(c.cmdSalva, Qt::LeftButton);
        QVERIFY(f.Gone());
        QCOMPARE(f.rig.Stores(), (QList<QByteArray>{Hex("264D4D123456782D052D0102"),   // location 3
                                                    Hex("264D4D000013882D012D0000"),   // location 5
                                                    Hex("264D4D000000092D0E2DFFFF")})); // location 9
        QVERIFY(disabledWhileSending);
        QCOMPARE(f.boxes.texts(), QStringList{"DATA TRANSFERED"});
        QCOMPARE(f.chiudi, 1);
        QVERIFY(!HasCopy(f.dir));
    }

    // The save stopped at the second of three changed rows, by No to "Retry ?" or by the port
    // vanishing: message 83, and the window stays usable with every change still marked.
    void saveStoppedThenRepeated_data()
    {
        QTest::addColumn<bool>("vanish");
        QTest::newRow("No to Retry ?") << false;
        QTest::newRow("port vanishes") << true;
    }
    void saveStoppedThenRepeated()
    {
        QFETCH(bool, vanish);
        CodeMemFixture f;
        f.rig.memory[2] = Image(3, 0x01, 0);
        f.rig.memory[4] = Image(5, 0x01, 0);
        f.rig.memory[8] = Image(9, 0x01, 0);
        bool storesFail = true;
        // The store of location 5 (the second changed row) fails while storesFail holds.
        f.rig.mpi.OverrideNext(-1, [&](const QByteArray &, const sim::Reply &normal) {
            return storesFail ? sim::Reply::Silence() : normal;
        }, sim::StartsWith(Hex("264D4D00000005")));
        // Yes to the first "Retry ?" for location 5, then No to the second. The vanish row asks no
        // question, so these answers go unused.
        f.boxes.answers = {MsgResult::Yes, MsgResult::No};
        QVERIFY(f.Open(false));
        const CodeMemControls c(f.w);
        for (int loc : {3, 5, 9})
            EditRow(f.w, loc, "ChB", "X");
        if (vanish) {
            // The port vanishes right after the store of the second changed row, location 5, so
            // its answer never comes.
            f.rig.onWrite = [&](const QByteArray &w) {
                if (w.startsWith("&MM") && f.rig.Stores().size() == 2)
                    f.rig.serial->VanishOnNextInput();
            };
        }

        QTest::mouseClick(c.cmdSalva, Qt::LeftButton);
        const QByteArray store5 = Hex("264D4D000000052D032D0000");
        if (vanish) {
            // The error's description first.
            QCOMPARE(f.boxes.texts(), (QStringList{"Port vanished", kWriteCancelled}));
            QCOMPARE(f.boxes.shown[0].icon, MsgIcon::None);
            QCOMPARE(f.rig.Stores().size(), 2);
        } else {
            QCOMPARE(f.boxes.texts(), (QStringList{kRetry, kRetry, kWriteCancelled}));
            for (int i : {0, 1}) {
                QCOMPARE(f.boxes.shown[i].icon, MsgIcon::Question);
                QCOMPARE(f.boxes.shown[i].buttons, MsgButtons::YesNo);
                QCOMPARE(f.boxes.shown[i].title, AppTitle());
            }
            // The count traces as: location 3 stored once, location 5 three times before Yes,
            // three more before No, so 1 + 6. Location 9 is never reached.
            QCOMPARE(f.rig.Stores().size(), 1 + 6); // location 3, then two series of three for location 5
            QCOMPARE(f.rig.Stores().mid(1), QList<QByteArray>(6, store5));
        }
        QCOMPARE(f.boxes.shown.last().icon, MsgIcon::Exclamation);
        QCOMPARE(f.boxes.shown.last().buttons, MsgButtons::OK);
        QVERIFY(f.w && f.w->isEnabled() && f.w->isVisible());
        QVERIFY(Access::Modificato(f.w));
        QCOMPARE(f.chiudi, 0);
        // All three rows stay marked, location 3 included, although its store was answered.
        QCOMPARE(Marked(f.w), 3);
        if (vanish)
            return; // the window does not open its port again

        storesFail = false;
        // The log is cleared so Stores shows only the repeated save. That save sends all three
        // marked rows again, location 3 included.
        f.rig.ClearLog();
        QTest::mouseClick(c.cmdSalva, Qt::LeftButton);
        QVERIFY(f.Gone());
        QCOMPARE(f.rig.Stores(), (QList<QByteArray>{Hex("264D4D000000032D032D0000"), store5,
                                                    Hex("264D4D000000092D032D0000")}));
        QCOMPARE(f.boxes.texts().last(), QString("DATA TRANSFERED"));
        QVERIFY(!HasCopy(f.dir));
    }

    void saveCodeRange_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QByteArray>("store"); // empty: the save stops with an error
        QTest::newRow("largest signed") << "2147483647" << Hex("264D4D7FFFFFFF2D012D0000");
        QTest::newRow("above the signed range") << "3000000000" << Hex("264D4DB2D05E002D012D0000");
        QTest::newRow("largest stored") << "4294967294" << Hex("264D4DFFFFFFFE2D012D0000");
        QTest::newRow("all four bytes set, read back as empty") << "4294967295" << QByteArray();
        // Ten digits above the four-byte maximum must raise the error, not be cut down to 32 bits.
        QTest::newRow("more than four bytes") << "9999999999" << QByteArray();
    }
    void saveCodeRange()
    {
        QFETCH(QString, code);
        QFETCH(QByteArray, store);
        CodeMemFixture f;
        f.rig.memory[0] = Image(1, 0x01, 0);
        QVERIFY(f.Open(false));
        const CodeMemControls c(f.w);
        EditRow(f.w, 1, "CodTrasm", code);
        QTest::mouseClick(c.cmdSalva, Qt::LeftButton);
        if (!store.isEmpty()) {
            QVERIFY(f.Gone());
            QCOMPARE(f.chiudi, 1);
            QCOMPARE(f.rig.Stores(), QList<QByteArray>{store});
            QCOMPARE(f.boxes.texts(), QStringList{"DATA TRANSFERED"});
            QVERIFY(!HasCopy(f.dir));
        } else {
            // Never a code cut to 32 bits or stored as an empty location: the error, then the save
            // ends as after No to "Retry ?", the window usable and the change still marked.
            QVERIFY(f.rig.Stores().isEmpty());
            // The program's "Overflow" text comes first, then the write-cancelled message as for
            // No to "Retry ?". No store goes out.
            QCOMPARE(f.boxes.texts(), (QStringList{"Overflow", kWriteCancelled}));
            QCOMPARE(f.boxes.shown[0].icon, MsgIcon::None);
            QVERIFY(f.w && f.w->isEnabled() && f.w->isVisible());
            QCOMPARE(f.chiudi, 0);
            // The failed row stays marked, so correcting the code and saving again sends it.
            QVERIFY(f.Rows()[0].DaAggior);
            // Corrected, it is saved.
            EditRow(f.w, 1, "CodTrasm", "2");
            QTest::mouseClick(c.cmdSalva, Qt::LeftButton);
            QVERIFY(f.Gone());
            QCOMPARE(f.rig.Stores(), QList<QByteArray>{Hex("264D4D000000022D012D0000")});
            QVERIFY(!HasCopy(f.dir));
        }
    }

    // CheckPresCH returns 0 when every used location has a channel, and otherwise the lowest used
    // location without one.
    void checkPresCH()
    {
        CodeMemFixture f;
        f.rig.memory[3] = Image(40, 0x02, 0);
        QVERIFY(f.Open(false));
        Database &db = *Access::Dati(f.w).dbCod;
        QCOMPARE(f.w->CheckPresCH(db), int16_t(0));
        // Location 4 had only ChB (flags 0x02). Setting ChB to "" leaves it no channel, so the
        // result becomes 4.
        EditRow(f.w, 4, "ChB", "");      // the empty text is not a channel
        QCOMPARE(f.w->CheckPresCH(db), int16_t(4));
        // Location 2 was empty. A code makes it used with no channel, and 2 is returned over 4,
        // the lower location winning.
        EditRow(f.w, 2, "CodTrasm", "22"); // an earlier location, no channel
        QCOMPARE(f.w->CheckPresCH(db), int16_t(2));
    }
};

// Creates the application and runs the private slots in the order declared, initTestCase first.
QTEST_MAIN(TestFrmDatiPalm)
#include "test_frmdatipalm.moc"
