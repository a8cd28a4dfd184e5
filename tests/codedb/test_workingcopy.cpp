// The working copy of the code-memory window: made from the template, filled by the read, and
// closed and deleted (or left) by each way out. The template is never changed.
#include "codedb/CodeDatabase.h"
#include "database/Dao.h"
#include "support/CodeDbFixture.h"

#include <sqlcipher/sqlite3.h>

#include <QFile>
#include <QtTest>

#include <csignal>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

// A way out of the window, or none: an error handler or an unload not started by the user.
using WayOutTaken = std::optional<WayOut>;
Q_DECLARE_METATYPE(WayOutTaken)

namespace {

// The read's second pass: 1000 rows appended through rsCarica one update at a time, then the
// window's requery; every seventh location holds a code.
void ReadInto(CodeDatabase &cd)
{
    for (int i = 1; i <= 1000; ++i) {
        cd.rsCarica->AddNew();
        cd.rsCarica->Fields("LocMem") = i;
        cd.rsCarica->Fields("CodVirt") = " ";
        cd.rsCarica->Fields("CodTrasm") = i % 7 == 0 ? QString::number(5000 - i) : QString(CodVuoto);
        for (const char *ch : {"ChA", "ChB", "ChC", "ChD"})
            cd.rsCarica->Fields(ch) = i % 7 == 0 ? "X" : " ";
        cd.rsCarica->Fields("Contatore") = i * 60;
        cd.rsCarica->Fields("DaAggior") = false;
        cd.rsCarica->Update();
    }
    cd.rsCod->Requery();
    cd.rsRic->Requery();
    cd.rsCod->MoveLast();
    cd.rsCod->MoveFirst();
    cd.rsCarica->Close();
}

} // namespace

class TestWorkingCopy : public QObject {
    Q_OBJECT
private slots:
    void readFillsCopyAndTemplateStaysUnchanged()
    {
        TempDataFolder dir;
        const QByteArray before = FileHash(TemplatePath(dir.Path()));
        CodeDatabase cd;
        cd.OpenWorkingCopy(dir.Path());
        QCOMPARE(cd.FileOrig, dir.Path() + "/Dati.qvx");
        QCOMPARE(cd.FileName, dir.Path() + "/Dati.$$$");
        QVERIFY(cd.rsCod->Eof() && cd.rsCod->Bof());
        QCOMPARE(cd.rsRic->Type(), dbOpenSnapshot);
        QCOMPARE(cd.rsCarica->Type(), dbOpenDynaset);

        ReadInto(cd);
        QCOMPARE(cd.rsCod->RecordCount(), 1000L);
        QCOMPARE(cd.rsCod->AbsolutePosition(), 0L);
        for (int loc = 1; !cd.rsCod->Eof(); ++loc) {
            QCOMPARE(cd.rsCod->Fields("LocMem").Value().toInt(), loc);
            cd.rsCod->MoveNext();
        }
        // rsRic in code order: the empty locations first, then the codes rising.
        cd.rsRic->MoveLast();
        QCOMPARE(cd.rsRic->RecordCount(), 1000L);
        QCOMPARE(cd.rsRic->Fields("CodTrasm").Value().toString(), QString::number(5000 - 7));
        cd.rsRic->FindFirst("CodTrasm=" + SqlText("4300") + " AND ChA='X'");
        QCOMPARE(cd.rsRic->Fields("LocMem").Value().toInt(), 700);

        // A dialog's handle on the copy, by its file name.
        auto dbDlg = DBEngine::Instance().OpenDatabase(cd.FileName, false, false, ConnectDati());
        auto rsDlg = dbDlg->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
        rsDlg->FindFirst("LocMem=1");
        rsDlg->Edit();
        rsDlg->Fields("CodTrasm") = "77";
        rsDlg->Fields("DaAggior") = true;
        rsDlg->Update();
        cd.rsCod->Requery();
        QCOMPARE(cd.rsCod->Fields("CodTrasm").Value().toString(), QString("77"));
        dbDlg->Close();

        cd.CloseWorkingCopy(WayOut::Cancel);
        QCOMPARE(dir.Files(), QStringList{"Dati.qvx"});
        QCOMPARE(FileHash(TemplatePath(dir.Path())), before);
        QVERIFY(!before.isEmpty());
    }

    void waysOut_data()
    {
        QTest::addColumn<WayOutTaken>("how");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("cancel button") << WayOutTaken(WayOut::Cancel) << true;
        QTest::newRow("close box") << WayOutTaken(WayOut::CloseBox) << true;
        QTest::newRow("save completed") << WayOutTaken(WayOut::SaveCompleted) << true;
        QTest::newRow("read cancelled") << WayOutTaken(WayOut::ReadCancelled) << true;
        QTest::newRow("error handler or outside unload") << WayOutTaken() << false;
    }
    void waysOut()
    {
        QFETCH(WayOutTaken, how);
        QFETCH(bool, deleted);
        TempDataFolder dir;
        const QByteArray before = FileHash(TemplatePath(dir.Path()));
        {
            CodeDatabase cd;
            cd.OpenWorkingCopy(dir.Path());
            cd.rsCarica->AddNew();
            cd.rsCarica->Fields("LocMem") = 1;
            cd.rsCarica->Update();
            if (how)
                cd.CloseWorkingCopy(*how);
            QCOMPARE(!cd.dbCod->IsOpen(), deleted);
            QCOMPARE(!cd.rsCod->IsOpen(), deleted);
            QCOMPARE(!cd.rsRic->IsOpen(), deleted);
            QCOMPARE(QFile::exists(cd.FileName), !deleted);
        }
        // Nothing but the template (and a copy left behind) is in the folder, no log files.
        QCOMPARE(dir.Files(), (deleted ? QStringList{"Dati.qvx"} : QStringList{"Dati.$$$", "Dati.qvx"}));
        QCOMPARE(FileHash(TemplatePath(dir.Path())), before);
        if (!deleted) {
            // The copy left behind is replaced at the next opening.
            CodeDatabase next;
            next.OpenWorkingCopy(dir.Path());
            QCOMPARE(next.rsCod->RecordCount(), 0L);
            next.CloseWorkingCopy(WayOut::Cancel);
            QCOMPARE(dir.Files(), QStringList{"Dati.qvx"});
        }
    }

    // A program that ended without closing the copy leaves it with an unfinished log beside
    // it. The next opening replaces both, so the log's rows never reach the new copy.
    void staleLogIsNotAppliedToNewCopy()
    {
        TempDataFolder dir;
        QVERIFY(QFile::copy(TemplatePath(dir.Path()), WorkingCopyPath(dir.Path())));
        const pid_t pid = fork();
        if (pid == 0) {
            sqlite3 *raw = nullptr;
            sqlite3_open(WorkingCopyPath(dir.Path()).toUtf8().constData(), &raw);
            sqlite3_key(raw, PasswordDati, int(strlen(PasswordDati)));
            sqlite3_exec(raw, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr);
            const int rc = sqlite3_exec(raw, "INSERT INTO Codici(LocMem, CodTrasm) VALUES (1,'99'),(2,'98')",
                                        nullptr, nullptr, nullptr);
            _exit(rc == SQLITE_OK ? 0 : 1);  // ends without closing, as a crash would
        }
        int status = -1;
        waitpid(pid, &status, 0);
        QCOMPARE(status, 0);
        QVERIFY(QFileInfo(WorkingCopyPath(dir.Path()) + "-wal").size() > 0);
        // The log does hold the rows: a copy of the pair shows them.
        QVERIFY(QFile::copy(WorkingCopyPath(dir.Path()), dir.File("probe.$$$")));
        QVERIFY(QFile::copy(WorkingCopyPath(dir.Path()) + "-wal", dir.File("probe.$$$-wal")));
        QCOMPARE(ReadCodici(dir.File("probe.$$$")).size(), 2);

        CodeDatabase cd;
        cd.OpenWorkingCopy(dir.Path());
        QCOMPARE(cd.rsCod->RecordCount(), 0L);
        cd.CloseWorkingCopy(WayOut::Cancel);
        QVERIFY(!QFile::exists(WorkingCopyPath(dir.Path())) && !QFile::exists(WorkingCopyPath(dir.Path()) + "-wal"));
    }

    // A second instance of the program in the same folder, while the first one's window has the
    // copy: the second opening is refused and the first one's copy stays as it is. Once the first
    // process is gone (killed, as a crash would end it), the copy can be opened again.
    void secondOpeningWhileInUse()
    {
        TempDataFolder dir;
        int ready[2];
        QCOMPARE(pipe(ready), 0);
        const pid_t first = fork();
        if (first == 0) {
            close(ready[0]);
            try {
                CodeDatabase cd;
                cd.OpenWorkingCopy(dir.Path());
                cd.rsCarica->AddNew();
                cd.rsCarica->Fields("LocMem") = 1;
                cd.rsCarica->Fields("CodTrasm") = "77";
                cd.rsCarica->Update();
                if (write(ready[1], "1", 1) == 1)
                    for (;;)
                        pause();
            } catch (...) {
            }
            _exit(1);
        }
        close(ready[1]);
        // The first instance ends with the test, whatever happens.
        struct Reap {
            pid_t pid;
            bool End()
            {
                const bool ended = pid > 0 && kill(pid, SIGKILL) == 0 && waitpid(pid, nullptr, 0) == pid;
                pid = 0;
                return ended;
            }
            ~Reap() { End(); }
        } reap{first};
        char c = 0;
        QCOMPARE(read(ready[0], &c, 1), ssize_t(1));
        close(ready[0]);
        const QStringList files = dir.Files();

        CodeDatabase second;
        try {
            second.OpenWorkingCopy(dir.Path());
            QFAIL("opened the copy of another instance");
        } catch (const DaoError &e) {
            QCOMPARE(e.Number(), int(daoErrFileInUse));
            QVERIFY2(e.Description().contains(WorkingCopyPath(dir.Path())) && e.Description().contains("in use"),
                     qPrintable(e.Description()));
        }
        QVERIFY(!second.dbCod);
        second.CloseWorkingCopy(WayOut::Cancel); // the window's way out after the refusal
        QCOMPARE(dir.Files(), files);
        const QList<CodeRow> rows = ReadCodici(WorkingCopyPath(dir.Path()));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].CodTrasm, QString("77"));

        QVERIFY(reap.End());
        CodeDatabase next;
        next.OpenWorkingCopy(dir.Path());
        QCOMPARE(next.rsCod->RecordCount(), 0L);
        next.CloseWorkingCopy(WayOut::Cancel);
        QCOMPARE(dir.Files(), QStringList{"Dati.qvx"});
    }

    void missingTemplateRaisesAndMakesNoCopy()
    {
        TempDataFolder dir(false);
        CodeDatabase cd;
        try {
            cd.OpenWorkingCopy(dir.Path());
            QFAIL("opened without a template");
        } catch (const DaoError &e) {
            QCOMPARE(e.Number(), 53);
            QVERIFY(e.Description().contains(TemplatePath(dir.Path())));
        }
        QVERIFY(!QFile::exists(WorkingCopyPath(dir.Path())));
        QVERIFY(!cd.dbCod);
    }

    void wrongPasswordTemplateRaises()
    {
        TempDataFolder dir(false);
        auto db = DBEngine::Instance().CreateDatabase(TemplatePath(dir.Path()), "OTHERPASSWORD");
        CreateTableCodici(*db);
        db->Close();
        CodeDatabase cd;
        try {
            cd.OpenWorkingCopy(dir.Path());
            QFAIL("opened with the wrong password");
        } catch (const DaoError &e) {
            QCOMPARE(e.Description(), QString("Not a valid password."));
        }
    }
};

QTEST_GUILESS_MAIN(TestWorkingCopy)
#include "test_workingcopy.moc"
