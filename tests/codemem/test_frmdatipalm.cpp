// The code-memory window on a scripted interface and a fake clock: load, the 1000-location read
// with its retry question, the ways out and what each does with the working copy, and the save.
#include "codedb/CodeDatabase.h"
#include "codemem/frmDatiPalm.h"
#include "platform/RecordsetModel.h"
#include "modules/BasLingua.h"
#include "modules/Module1.h"
#include "support/CodeDbFixture.h"
#include "support/CodeMemRig.h"
#include "support/FakeClock.h"
#include "support/FakePortTable.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/ScriptedSerial.h"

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

const QString kRetry = QStringLiteral("Error in trasmission\r\nRetry ?");
const QString kWriteCancelled = QStringLiteral("Write operation cancelled!\r\nAttention: the palm memory cannot be used!!\r\n"
                                               "Repeat the write operation as soon as possible!");

QByteArray Hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The user's click on the window's close box.
void CloseBox(QWidget *w)
{
    QCloseEvent e;
    QCoreApplication::sendEvent(w->windowHandle(), &e);
}

// An edit as the grid or a dialog makes it: the row changes and is marked for the save.
void EditRow(frmDatiPalm *w, int loc, const QString &field, const QString &value)
{
    QVERIFY(EditLocation(w, loc, field, value));
}

// The rows of the window's working copy marked for the save.
int Marked(frmDatiPalm *w)
{
    int n = 0;
    for (const CodeRow &r : ReadCodici(w->Dati.FileName))
        n += r.DaAggior;
    return n;
}

bool HasCopy(const TempDataFolder &dir)
{
    return dir.Files().contains("Dati.$$$");
}

} // namespace

class TestFrmDatiPalm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const int16_t english = 2;
        CaricaLingua(english);
    }

    void readFillsTableAndGrid()
    {
        TempDataFolder dir;
        const QByteArray templateHash = FileHash(TemplatePath());
        {
            QFile junk(dir.File("Dati.$$$")); // left by an earlier opening
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write("not a database");
        }
        Rig rig;
        rig.memory[0] = Image(305419896, 0x05, 258);
        rig.memory[2] = Image(0, 0x0A, 7);            // code bytes zero: shown empty, flags kept
        rig.memory[3] = Image(2147483649u, 0x02, 0);  // above the signed range
        rig.memory[4] = Hex("FFFFFFFF0F123400");      // empty whatever the other bytes hold
        rig.memory[999] = Image(1, 0xF1, 65535);

        Window win(rig);
        frmDatiPalm *w = win.w;
        QCOMPARE(w->windowTitle(), QString("DATA MEMORY"));
        QCOMPARE(w->cmdChiudi->text(), QString("&CANCEL"));
        QCOMPARE(w->cmdSalva->text(), QString("&SAVE"));
        QCOMPARE(w->cmdAddCod->text(), QString("&Add Codes"));
        QCOMPARE(w->cmdElimCod->text(), QString("&Delete Codes"));
        QCOMPARE(w->cmdCSV->text(), QString("FILE CSV"));
        QStringList captions;
        for (int c = 0; c < 6; ++c)
            captions << w->rsDati->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(captions, (QStringList{"Memory Location", "CHA", "CHB", "CHC", "CHD", "Transmitter Code"}));
        QCOMPARE(w->ColSel, int16_t(-1));
        QVERIFY(!w->BufPieno);

        QVERIFY(win.ReadDone());
        QCOMPARE(win.chiudi, 0);
        QCOMPARE(w->TipoMem, int16_t(2));
        QCOMPARE(w->MaxCod, int16_t(1000));
        QVERIFY(!w->Modificato);
        QCOMPARE(w->prgBarMem->maximum(), 1000);
        QCOMPARE(w->prgBarMem->value(), 1000);

        // One read per location, in order, on the port at 19200 baud.
        QList<int> expected;
        for (int i = 1; i <= 1000; ++i)
            expected << i;
        QCOMPARE(rig.ReadLocations(), expected);
        QCOMPARE(rig.writes.first(), Hex("2652440008"));
        QCOMPARE(rig.writes.last(), Hex("2652441F40"));
        auto *serial = static_cast<ScriptedSerial *>(w->MPIComm.get());
        QCOMPARE(serial->events.first(), QString("open COM4 19200,N,8,1"));

        // The table: 1000 rows in location order, none marked.
        const QList<CodeRow> rows = ReadCodici(w->Dati.FileName);
        QCOMPARE(rows.size(), 1000);
        for (int i = 0; i < 1000; ++i) {
            QCOMPARE(rows[i].LocMem, i + 1);
            QVERIFY(!rows[i].DaAggior);
            QCOMPARE(rows[i].CodVirt, QString(" "));
        }
        CodeRow r1 = UsedLocation(1, "305419896", "X X ");
        r1.Contatore = 258;
        QCOMPARE(rows[0], r1);
        QCOMPARE(rows[1], EmptyLocations(2)[1]);
        CodeRow r3 = UsedLocation(3, "---------", " X X");
        r3.Contatore = 7;
        QCOMPARE(rows[2], r3);
        QCOMPARE(rows[3], UsedLocation(4, "2147483649", " X  "));
        QCOMPARE(rows[4], EmptyLocations(5)[4]);
        CodeRow r1000 = UsedLocation(1000, "1", "X   ");
        r1000.Contatore = 65535;
        QCOMPARE(rows[999], r1000);

        // The grid shows them, location 1 current.
        QCOMPARE(w->rsDati->rowCount(), 1000);
        QCOMPARE(w->rsDati->data(w->rsDati->index(0, 0)).toInt(), 1);
        QCOMPARE(w->rsDati->data(w->rsDati->index(0, 5)).toString(), QString("305419896"));
        QCOMPARE(w->rsDati->data(w->rsDati->index(0, 1)).toString(), QString("X"));
        QCOMPARE(w->rsDati->data(w->rsDati->index(999, 5)).toString(), QString("1"));
        QCOMPARE(w->dbgrdDati->currentIndex().row(), 0);
        QCOMPARE(w->Dati.rsCod->Fields("LocMem").Value().toInt(), 1);
        // The grid's current row is rsCod's current row, both ways.
        w->dbgrdDati->setCurrentIndex(w->rsDati->index(9, 2));
        QCOMPARE(w->Dati.rsCod->Fields("LocMem").Value().toInt(), 10);
        w->Dati.rsCod->FindFirst("LocMem=321");
        w->rsDati->SyncCurrent();
        QCOMPARE(w->dbgrdDati->currentIndex().row(), 320);
        QVERIFY(w->cmdSalva->isEnabled() && w->cmdChiudi->isEnabled() && w->dbgrdDati->isEnabled());
        QVERIFY(!w->cmdElimCod->isEnabled());
        QCOMPARE(FileHash(TemplatePath()), templateHash);
    }

    void readRetry_data()
    {
        QTest::addColumn<bool>("retry");
        QTest::newRow("Yes retries the location") << true;
        QTest::newRow("No cancels the read") << false;
    }
    void readRetry()
    {
        QFETCH(bool, retry);
        TempDataFolder dir;
        const QByteArray templateHash = FileHash(TemplatePath());
        Rig rig;
        // The first three reads of location 500 get no answer.
        rig.mpi.OverrideNext(3, sim::Fault::Silence(), sim::Equals(sim::MpiModel::ReadCommand(500)));
        ScriptedMessageBoxes boxes;
        boxes.answers = {retry ? MsgResult::Yes : MsgResult::No};
        bool heldOff = false;
        int progressAtQuestion = -1;
        Window win(rig);
        boxes.onShow = [&](const ScriptedMessageBoxes::Shown &s) {
            if (s.text == kRetry && win.w) {
                heldOff = !win.w->cmdSalva->isEnabled() && !win.w->cmdChiudi->isEnabled()
                    && !win.w->cmdAddCod->isEnabled() && !win.w->cmdCSV->isEnabled() && !win.w->dbgrdDati->isEnabled();
                progressAtQuestion = win.w->prgBarMem->value();
            }
        };

        if (retry) {
            QVERIFY(win.ReadDone());
            QCOMPARE(boxes.texts(), QStringList{kRetry});
            QCOMPARE(rig.ReadLocations().count(500), 4);
            QCOMPARE(ReadCodici(win.w->Dati.FileName).size(), 1000);
            QCOMPARE(win.chiudi, 0);
        } else {
            QVERIFY(win.Gone());
            QCOMPARE(boxes.texts(), (QStringList{kRetry, "Read operation cancelled!"}));
            QCOMPARE(boxes.shown[1].icon, MsgIcon::Exclamation);
            QCOMPARE(boxes.shown[1].title, AppTitle());
            QCOMPARE(rig.ReadLocations().count(500), 3);
            QCOMPARE(rig.ReadLocations().last(), 500);
            QCOMPARE(win.chiudi, 1);
            QVERIFY(!HasCopy(dir));
        }
        QCOMPARE(boxes.shown[0].icon, MsgIcon::Question);
        QCOMPARE(boxes.shown[0].buttons, MsgButtons::YesNo);
        QCOMPARE(boxes.shown[0].title, AppTitle());
        QVERIFY(heldOff);
        QCOMPARE(progressAtQuestion, 499);
        QCOMPARE(FileHash(TemplatePath()), templateHash);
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
    void loadOrReadFails()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(bool, shown);
        TempDataFolder dir(fault != "template");
        Rig rig;
        if (fault == "port")
            rig.existingPorts = {9};
        ScriptedMessageBoxes boxes;
        Window win(rig);
        if (fault == "vanish" || fault == "database") {
            rig.onWrite = [&](const QByteArray &w) {
                if (w != Hex("2652440640")) // location 200
                    return;
                if (fault == "vanish")
                    static_cast<ScriptedSerial *>(win.w->MPIComm.get())->VanishOnNextInput();
                else
                    win.w->Dati.rsCarica->Close(); // the second pass then cannot append
            };
        }
        QCOMPARE(win.w->isVisible(), shown);
        QVERIFY(win.Gone());
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY2(boxes.shown[0].text.contains(message) && !boxes.shown[0].text.isEmpty(), qPrintable(boxes.shown[0].text));
        QCOMPARE(boxes.shown[0].icon, MsgIcon::None);
        QCOMPARE(boxes.shown[0].buttons, MsgButtons::OK);
        QCOMPARE(boxes.shown[0].title, AppTitle());
        QCOMPARE(win.chiudi, 1);
        QVERIFY(!HasCopy(dir));
        if (fault == "port")
            QVERIFY(rig.writes.isEmpty());
    }

    // The buttons are enabled from the moment the window shows, a few milliseconds before the
    // read starts: a Save clicked then has no working copy to look at and does nothing.
    void saveBeforeTheRead()
    {
        TempDataFolder dir;
        Rig rig;
        rig.memory[0] = Image(10, 0x00, 0); // a used location without a channel
        ScriptedMessageBoxes boxes;
        Window win(rig);
        QVERIFY(win.w->cmdSalva->isEnabled() && !win.w->Dati.dbCod);
        QTest::mouseClick(win.w->cmdSalva, Qt::LeftButton);
        QVERIFY(win.ReadDone());
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(rig.Stores().isEmpty());
        QCOMPARE(win.chiudi, 0);
        QCOMPARE(ReadCodici(win.w->Dati.FileName).size(), 1000);
    }

    // Cancel clicked in those milliseconds: the window closes and deletes nothing, as it has made
    // nothing yet; files of the same names as a copy's logs, in the folder the program runs in,
    // stay.
    void cancelBeforeTheRead()
    {
        TempDataFolder dir;
        const QString cwd = QDir::currentPath();
        struct Restore {
            QString path;
            ~Restore() { QDir::setCurrent(path); }
        } restore{cwd};
        QVERIFY(QDir::setCurrent(dir.Path()));
        for (const char *name : {"-wal", "-shm", "-journal"}) {
            QFile f(dir.File(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QStringList files = dir.Files();
        Rig rig;
        ScriptedMessageBoxes boxes;
        Window win(rig);
        QVERIFY(win.w->cmdChiudi->isEnabled() && !win.w->Dati.dbCod);
        QTest::mouseClick(win.w->cmdChiudi, Qt::LeftButton);
        QVERIFY(win.Gone());
        QCOMPARE(win.chiudi, 1);
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(rig.writes.isEmpty());
        QCOMPARE(dir.Files(), files);
    }

    // Another instance of the program in the same folder has its window open on the working
    // copy: this window's read stops at once with a message, and the other copy stays as it is.
    void copyInUseByAnotherInstance()
    {
        TempDataFolder dir;
        CodeDatabase other;
        other.OpenWorkingCopy();
        other.rsCarica->AddNew();
        other.rsCarica->Fields("LocMem") = 1;
        other.rsCarica->Fields("CodTrasm") = "77";
        other.rsCarica->Fields("DaAggior") = true;
        other.rsCarica->Update();
        const QStringList files = dir.Files();

        Rig rig;
        ScriptedMessageBoxes boxes;
        Window win(rig);
        QVERIFY(win.Gone());
        QCOMPARE(win.chiudi, 1);
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY2(boxes.shown[0].text.contains(WorkingCopyPath()) && boxes.shown[0].text.contains("in use by another"),
                 qPrintable(boxes.shown[0].text));
        QCOMPARE(boxes.shown[0].icon, MsgIcon::None);
        QVERIFY(rig.ReadLocations().isEmpty());
        QCOMPARE(dir.Files(), files);
        other.rsCod->Requery();
        QCOMPARE(other.rsCod->RecordCount(), 1L);
        QCOMPARE(other.rsCod->Fields("CodTrasm").Value().toString(), QString("77"));
        other.CloseWorkingCopy(WayOut::Cancel);
        QCOMPARE(dir.Files(), QStringList{"Dati.qvx"});
    }

    void closeBoxDuringRead()
    {
        TempDataFolder dir;
        Rig rig;
        ScriptedMessageBoxes boxes;
        Window win(rig);
        rig.onWrite = [&](const QByteArray &w) {
            if (w == Hex("2652440640")) // location 200: the close box is clicked meanwhile
                QCoreApplication::postEvent(win.w->windowHandle(), new QCloseEvent);
        };
        QVERIFY(win.Gone());
        QCOMPARE(rig.ReadLocations().size(), 200);
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(win.chiudi, 1);
        QVERIFY(!HasCopy(dir));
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
        QTest::newRow("closed by the owner after an edit") << "owner" << true << false << false << true << true;
    }
    void leaveWindow()
    {
        QFETCH(QString, way);
        QFETCH(bool, edited);
        QFETCH(bool, answerYes);
        QFETCH(bool, asked);
        QFETCH(bool, closes);
        QFETCH(bool, copyLeft);
        TempDataFolder dir;
        const QByteArray templateHash = FileHash(TemplatePath());
        Rig rig;
        rig.memory[6] = Image(777, 0x01, 3);
        ScriptedMessageBoxes boxes;
        boxes.answers = {answerYes ? MsgResult::Yes : MsgResult::No};
        Window win(rig);
        QVERIFY(win.ReadDone());
        if (edited)
            EditRow(win.w, 7, "ChB", "X");

        if (way == "cancel")
            QTest::mouseClick(win.w->cmdChiudi, Qt::LeftButton);
        else if (way == "closebox")
            CloseBox(win.w);
        else
            win.w->close();

        if (asked) {
            QCOMPARE(boxes.texts(), QStringList{"Attention: all changes will be cancelled!\r\nContinue ?"});
            QCOMPARE(boxes.shown[0].icon, MsgIcon::Question);
            QCOMPARE(boxes.shown[0].buttons, MsgButtons::YesNo);
        } else {
            QVERIFY(boxes.shown.isEmpty());
        }
        if (closes) {
            QVERIFY(win.Gone());
            QCOMPARE(win.chiudi, 1);
        } else {
            QTest::qWait(20);
            QVERIFY(win.w && win.w->isVisible());
            QCOMPARE(win.chiudi, 0);
            QVERIFY(win.w->Modificato);
            QCOMPARE(ReadCodici(win.w->Dati.FileName)[6].ChB, QString("X")); // the change is kept
            QCOMPARE(win.w->rsDati->data(win.w->rsDati->index(6, 2)).toString(), QString("X"));
        }
        QCOMPARE(HasCopy(dir), copyLeft);
        QCOMPARE(FileHash(TemplatePath()), templateHash);
    }

    void saveWithoutChanges()
    {
        TempDataFolder dir;
        Rig rig;
        rig.memory[9] = Image(1234, 0x03, 9);
        ScriptedMessageBoxes boxes;
        int progressAtEnd = -1;
        bool copyGoneAtMessage = false;
        Window win(rig);
        boxes.onShow = [&](const ScriptedMessageBoxes::Shown &) {
            if (win.w)
                progressAtEnd = win.w->prgBarMem->value();
            copyGoneAtMessage = !HasCopy(dir); // closed and deleted before the report
        };
        QVERIFY(win.ReadDone());
        QTest::mouseClick(win.w->cmdSalva, Qt::LeftButton);
        QVERIFY(win.Gone());
        QVERIFY(rig.Stores().isEmpty());
        QCOMPARE(boxes.texts(), QStringList{"DATA TRANSFERED"});
        QCOMPARE(boxes.shown[0].icon, MsgIcon::Information);
        QCOMPARE(boxes.shown[0].buttons, MsgButtons::OK);
        QVERIFY(copyGoneAtMessage);
        QCOMPARE(progressAtEnd, 1000);
        QCOMPARE(win.chiudi, 1);
        QVERIFY(!HasCopy(dir));
    }

    void saveChannelWarning_data()
    {
        QTest::addColumn<bool>("proceed");
        QTest::newRow("No shows the location") << false;
        QTest::newRow("Yes saves") << true;
    }
    void saveChannelWarning()
    {
        QFETCH(bool, proceed);
        TempDataFolder dir;
        Rig rig;
        rig.memory[2] = Image(30, 0x01, 0);
        rig.memory[6] = Image(70, 0x00, 5);   // used, no channel, not changed
        rig.memory[11] = Image(120, 0x00, 0); // used, no channel, later
        rig.memory[14] = Image(150, 0x01, 0);
        ScriptedMessageBoxes boxes;
        boxes.answers = {proceed ? MsgResult::Yes : MsgResult::No};
        Window win(rig);
        QVERIFY(win.ReadDone());
        EditRow(win.w, 15, "ChD", "X");
        QCOMPARE(win.w->Dati.rsCod->Fields("LocMem").Value().toInt(), 15);
        win.w->rsDati->SyncCurrent(); // the grid follows its recordset
        QCOMPARE(win.w->dbgrdDati->currentIndex().row(), 14);

        QTest::mouseClick(win.w->cmdSalva, Qt::LeftButton);
        QCOMPARE(boxes.shown.first().text, QString("ATTENTION! One or more memory locations do not have their channels "
                                                    "enabled.\r\nProceed anyway?"));
        QCOMPARE(boxes.shown.first().icon, MsgIcon::Question);
        QCOMPARE(boxes.shown.first().title, AppTitle());
        if (!proceed) {
            QCOMPARE(boxes.shown.size(), 1);
            QVERIFY(rig.Stores().isEmpty());
            QCOMPARE(win.w->Dati.rsCod->Fields("LocMem").Value().toInt(), 7);
            QCOMPARE(win.w->dbgrdDati->currentIndex().row(), 6);
            QVERIFY(win.w->isEnabled() && win.w->isVisible());
            QVERIFY(HasCopy(dir));
        } else {
            QVERIFY(win.Gone());
            QCOMPARE(rig.Stores(), QList<QByteArray>{Hex("264D4D000000962D092D0000")});
            QCOMPARE(boxes.texts().last(), QString("DATA TRANSFERED"));
            QVERIFY(!HasCopy(dir));
        }
    }

    void saveSendsChangedRowsInLocationOrder()
    {
        TempDataFolder dir;
        Rig rig;
        rig.memory[2] = Image(305419896, 0x01, 258);
        rig.memory[4] = Image(5000, 0x03, 0);
        rig.memory[8] = Image(9, 0x0F, 65535);
        rig.memory[10] = Image(11, 0x01, 1);
        rig.memory[12] = Image(13, 0x01, 1); // not changed: not sent
        ScriptedMessageBoxes boxes;
        Window win(rig);
        QVERIFY(win.ReadDone());
        EditRow(win.w, 3, "ChC", "X");
        EditRow(win.w, 9, "ChA", " ");
        EditRow(win.w, 5, "ChB", " ");
        EditRow(win.w, 11, "CodTrasm", "---------"); // blanked: skipped
        EditRow(win.w, 11, "ChA", "");
        EditRow(win.w, 20, "ChA", " ");              // empty location marked in vain

        // While rows are sent the window takes no input, not even its close box.
        bool disabledWhileSending = true;
        rig.onWrite = [&](const QByteArray &w) {
            if (!w.startsWith("&MM"))
                return;
            disabledWhileSending = disabledWhileSending && !win.w->isEnabled();
            QCoreApplication::postEvent(win.w->windowHandle(), new QCloseEvent);
        };
        QTest::mouseClick(win.w->cmdSalva, Qt::LeftButton);
        QVERIFY(win.Gone());
        QCOMPARE(rig.Stores(), (QList<QByteArray>{Hex("264D4D123456782D052D0102"),   // location 3
                                                  Hex("264D4D000013882D012D0000"),   // location 5
                                                  Hex("264D4D000000092D0E2DFFFF")})); // location 9
        QVERIFY(disabledWhileSending);
        QCOMPARE(boxes.texts(), QStringList{"DATA TRANSFERED"});
        QCOMPARE(win.chiudi, 1);
        QVERIFY(!HasCopy(dir));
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
        TempDataFolder dir;
        Rig rig;
        rig.memory[2] = Image(3, 0x01, 0);
        rig.memory[4] = Image(5, 0x01, 0);
        rig.memory[8] = Image(9, 0x01, 0);
        bool storesFail = true;
        // The store of location 5 (the second changed row) fails while storesFail holds.
        rig.mpi.OverrideNext(-1, [&](const QByteArray &, const sim::Reply &normal) {
            return storesFail ? sim::Reply::Silence() : normal;
        }, sim::StartsWith(Hex("264D4D00000005")));
        ScriptedMessageBoxes boxes;
        boxes.answers = {MsgResult::Yes, MsgResult::No};
        Window win(rig);
        QVERIFY(win.ReadDone());
        for (int loc : {3, 5, 9})
            EditRow(win.w, loc, "ChB", "X");
        if (vanish) {
            rig.onWrite = [&](const QByteArray &w) {
                if (w.startsWith("&MM") && rig.Stores().size() == 2)
                    static_cast<ScriptedSerial *>(win.w->MPIComm.get())->VanishOnNextInput();
            };
        }

        QTest::mouseClick(win.w->cmdSalva, Qt::LeftButton);
        const QByteArray store5 = Hex("264D4D000000052D032D0000");
        if (vanish) {
            // The error's description first.
            QCOMPARE(boxes.texts(), (QStringList{"Port vanished", kWriteCancelled}));
            QCOMPARE(boxes.shown[0].icon, MsgIcon::None);
            QCOMPARE(rig.Stores().size(), 2);
        } else {
            QCOMPARE(boxes.texts(), (QStringList{kRetry, kRetry, kWriteCancelled}));
            for (int i : {0, 1}) {
                QCOMPARE(boxes.shown[i].icon, MsgIcon::Question);
                QCOMPARE(boxes.shown[i].buttons, MsgButtons::YesNo);
                QCOMPARE(boxes.shown[i].title, AppTitle());
            }
            QCOMPARE(rig.Stores().size(), 1 + 6); // location 3, then two series of three for location 5
            QCOMPARE(rig.Stores().mid(1), QList<QByteArray>(6, store5));
        }
        QCOMPARE(boxes.shown.last().icon, MsgIcon::Exclamation);
        QCOMPARE(boxes.shown.last().buttons, MsgButtons::OK);
        QVERIFY(win.w && win.w->isEnabled() && win.w->isVisible());
        QVERIFY(win.w->Modificato);
        QCOMPARE(win.chiudi, 0);
        QCOMPARE(Marked(win.w), 3);
        if (vanish)
            return; // the window does not open its port again

        storesFail = false;
        rig.ClearLog();
        QTest::mouseClick(win.w->cmdSalva, Qt::LeftButton);
        QVERIFY(win.Gone());
        QCOMPARE(rig.Stores(), (QList<QByteArray>{Hex("264D4D000000032D032D0000"), store5,
                                                  Hex("264D4D000000092D032D0000")}));
        QCOMPARE(boxes.texts().last(), QString("DATA TRANSFERED"));
        QVERIFY(!HasCopy(dir));
    }

    void saveCodeRange_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QByteArray>("store"); // empty: the save stops with an error
        QTest::newRow("largest signed") << "2147483647" << Hex("264D4D7FFFFFFF2D012D0000");
        QTest::newRow("above the signed range") << "3000000000" << Hex("264D4DB2D05E002D012D0000");
        QTest::newRow("largest stored") << "4294967294" << Hex("264D4DFFFFFFFE2D012D0000");
        QTest::newRow("all four bytes set, read back as empty") << "4294967295" << QByteArray();
        QTest::newRow("more than four bytes") << "9999999999" << QByteArray();
    }
    void saveCodeRange()
    {
        QFETCH(QString, code);
        QFETCH(QByteArray, store);
        TempDataFolder dir;
        Rig rig;
        rig.memory[0] = Image(1, 0x01, 0);
        ScriptedMessageBoxes boxes;
        Window win(rig);
        QVERIFY(win.ReadDone());
        EditRow(win.w, 1, "CodTrasm", code);
        QTest::mouseClick(win.w->cmdSalva, Qt::LeftButton);
        if (!store.isEmpty()) {
            QVERIFY(win.Gone());
            QCOMPARE(win.chiudi, 1);
            QCOMPARE(rig.Stores(), QList<QByteArray>{store});
            QCOMPARE(boxes.texts(), QStringList{"DATA TRANSFERED"});
            QVERIFY(!HasCopy(dir));
        } else {
            // Never a code cut to 32 bits or stored as an empty location: the error, then the save
            // ends as after No to "Retry ?", the window usable and the change still marked.
            QVERIFY(rig.Stores().isEmpty());
            QCOMPARE(boxes.texts(), (QStringList{"Overflow", kWriteCancelled}));
            QCOMPARE(boxes.shown[0].icon, MsgIcon::None);
            QVERIFY(win.w && win.w->isEnabled() && win.w->isVisible());
            QCOMPARE(win.chiudi, 0);
            QVERIFY(ReadCodici(win.w->Dati.FileName)[0].DaAggior);
            // Corrected, it is saved.
            EditRow(win.w, 1, "CodTrasm", "2");
            QTest::mouseClick(win.w->cmdSalva, Qt::LeftButton);
            QVERIFY(win.Gone());
            QCOMPARE(rig.Stores(), QList<QByteArray>{Hex("264D4D000000022D012D0000")});
            QVERIFY(!HasCopy(dir));
        }
    }

    void checkPresCH()
    {
        TempDataFolder dir;
        Rig rig;
        rig.memory[3] = Image(40, 0x02, 0);
        Window win(rig);
        QVERIFY(win.ReadDone());
        Database &db = *win.w->Dati.dbCod;
        QCOMPARE(win.w->CheckPresCH(db), int16_t(0));
        EditRow(win.w, 4, "ChB", "");      // the empty text is not a channel
        QCOMPARE(win.w->CheckPresCH(db), int16_t(4));
        EditRow(win.w, 2, "CodTrasm", "22"); // an earlier location, no channel
        QCOMPARE(win.w->CheckPresCH(db), int16_t(2));
    }
};

QTEST_MAIN(TestFrmDatiPalm)
#include "test_frmdatipalm.moc"
