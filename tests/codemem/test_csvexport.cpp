// The CSV export of the code-memory window: the lines written for the locations that hold a
// code, the save-file dialog, an existing file, a cancelled dialog, and the error path with its
// partial file.
#include "codedb/CodeDatabase.h"
#include "codemem/frmDatiPalm.h"
#include "controls/CommonDialog.h"
#include "modules/BasLingua.h"
#include "support/CodeDbFixture.h"
#include "support/CodeMemRig.h"
#include "support/ScriptedFileDialogs.h"
#include "support/ScriptedMessageBoxes.h"

#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Access = frmDatiPalmTestAccess;

QByteArray Contents(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives "<missing>", which keeps it apart from a file that exists
    // but is empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Writes CodTrasm text for one location straight into the working database, any text at all, so
// the export has to deal with codes that never came from the memory image.
void SetCode(const QString &file, int loc, const QString &code)
{
    auto db = DBEngine::Instance().OpenDatabase(file, PasswordDati);
    auto rs = db->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
    rs->FindFirst(QStringLiteral("LocMem=%1").arg(loc));
    rs->Edit();
    rs->Fields("CodTrasm") = code;
    rs->Update();
    db->Close();
}

struct Fixture : CodeMemFixture {
    QTemporaryDir out;
    ScriptedFileDialogs dialogs;
    // Stays -1 until a message box is shown, then holds the progress bar's value at that moment.
    int progressAtEnd = -1;

    bool Open()
    {
        if (!CodeMemFixture::Open(false))
            return false;
        // The completion box shows when the export ends, so this captures the progress bar's value
        // at the end of the run.
        boxes.onShow = [this](const ScriptedMessageBoxes::Shown &) { progressAtEnd = CodeMemControls(w).prgBarMem->value(); };
        return true;
    }
    QString Path(const QString &name) const { return out.filePath(name); }
    void Export() { QTest::mouseClick(CodeMemControls(w).cmdCSV, Qt::LeftButton); }
};

const QString kCompleted = QStringLiteral("Export completed");

} // namespace

class TestCsvExport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { CaricaLingua(2); }

    void lines_data()
    {
        QTest::addColumn<QList<int>>("locations");
        QTest::addColumn<QList<uint>>("codes");
        QTest::addColumn<QByteArray>("expected");
        // The file is still created but left empty; Contents would return "<missing>" if it were
        // not.
        QTest::newRow("no location holds a code") << QList<int>{} << QList<uint>{} << QByteArray();
        QTest::newRow("locations 5 and 900")
            << QList<int>{5, 900} << QList<uint>{1, 149999999}
            << QByteArray("1;1;1;;;FHS;;;00000001;A1;1;0\r\n2;2;2;;;FHS;;;08F0D17F;A1;1;0\r\n");
        QTest::newRow("first locations") << QList<int>{1, 2} << QList<uint>{305419896, 100}
                                         << QByteArray("1;1;1;;;FHS;;;12345678;A1;1;0\r\n2;2;2;;;FHS;;;00000064;A1;1;0\r\n");
        QTest::newRow("largest code, last location")
            << QList<int>{1000} << QList<uint>{4294967294u} << QByteArray("1;1;1;;;FHS;;;FFFFFFFE;A1;1;0\r\n");
    }
    void lines()
    {
        QFETCH(QList<int>, locations);
        QFETCH(QList<uint>, codes);
        QFETCH(QByteArray, expected);
        Fixture f;
        for (int i = 0; i < locations.size(); ++i)
            f.rig.memory[locations[i] - 1] = Image(codes[i], uint8_t(1 + i), uint16_t(i));
        QVERIFY(f.Open());
        f.dialogs.answer = f.Path("codes.csv");
        f.Export();
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown[0].filter, QString("File csv (*.csv)"));
        // The save dialog is offered with no file name filled in.
        QVERIFY(f.dialogs.shown[0].fileName.isEmpty());
        QCOMPARE(Contents(f.Path("codes.csv")), expected);
        QCOMPARE(f.boxes.texts(), QStringList{kCompleted});
        QCOMPARE(f.boxes.shown[0].icon, MsgIcon::Information);
        QCOMPARE(f.boxes.shown[0].buttons, MsgButtons::OK);
        QCOMPARE(f.progressAtEnd, 1000); // once per row, exported or not
    }

    void unsavedChangesAreExported_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("a whole number") << "42" << QByteArray("0000002A");
        // 1.5 is written as 2.
        QTest::newRow("a fraction, rounded as the save rounds it") << "1.5" << QByteArray("00000002");
    }
    void unsavedChangesAreExported()
    {
        QFETCH(QString, code);
        QFETCH(QByteArray, hex);
        Fixture f;
        // Location 5 holds code 55, which is written as 00000037.
        f.rig.memory[4] = Image(55, 0x01, 0);
        QVERIFY(f.Open());
        ClickCell(f.w, 4, 2); // channels do not change the line
        // Location 7 is empty in the memory image; the code written for it here makes it the
        // second exported line.
        SetCode(Access::Dati(f.w).FileName, 7, code);
        f.dialogs.answer = f.Path("x.csv");
        f.Export();
        QCOMPARE(Contents(f.Path("x.csv")), "1;1;1;;;FHS;;;00000037;A1;1;0\r\n2;2;2;;;FHS;;;" + hex + ";A1;1;0\r\n");
        QCOMPARE(f.boxes.texts(), QStringList{kCompleted});
    }

    void existingFile_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::newRow("No keeps it") << false;
        QTest::newRow("Yes replaces it") << true;
    }
    void existingFile()
    {
        QFETCH(bool, overwrite);
        Fixture f;
        f.rig.memory[2] = Image(3, 0x01, 0);
        QVERIFY(f.Open());
        const QString path = f.Path("old.csv");
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(5000, 'z'));
        }
        f.boxes.answers = {overwrite ? MsgResult::Yes : MsgResult::No};
        f.dialogs.answer = path;
        f.Export();
        // The question names only the file, not its folder.
        QCOMPARE(f.boxes.shown[0].text, QString("The file 'old.csv' already exists!\r\nOverwrite ?"));
        QCOMPARE(f.boxes.shown[0].icon, MsgIcon::Question);
        QCOMPARE(f.boxes.shown[0].buttons, MsgButtons::YesNo);
        if (overwrite) {
            QCOMPARE(Contents(path), QByteArray("1;1;1;;;FHS;;;00000003;A1;1;0\r\n"));
            QCOMPARE(f.boxes.texts().last(), kCompleted);
        } else {
            QCOMPARE(Contents(path), QByteArray(5000, 'z'));
            // After No, the question is the only box shown, so nothing is exported and no
            // completion is reported.
            QCOMPARE(f.boxes.shown.size(), 1);
        }
    }

    void cancelledDialogWritesNothing()
    {
        Fixture f;
        f.rig.memory[2] = Image(3, 0x01, 0);
        QVERIFY(f.Open());
        // An empty answer stands for a cancelled dialog.
        f.dialogs.answer.clear();
        f.Export();
        QCOMPARE(f.dialogs.shown.size(), 1);
        // Hidden files are listed too, so not even a temporary file may be left in the folder.
        QVERIFY(QDir(f.out.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(f.boxes.shown.isEmpty());
    }

    void errorKeepsThePartialFile_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        // Each bad code makes the export stop at location 3, after the line for location 1.
        QTest::newRow("not a number") << "12ab" << "Type mismatch";
        QTest::newRow("a number and a blank inside") << "1 2" << "Type mismatch";
        QTest::newRow("more than 32 bits") << "4294967296" << "Overflow";
        QTest::newRow("negative") << "-5" << "Type mismatch";
    }
    void errorKeepsThePartialFile()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        Fixture f;
        f.rig.memory[0] = Image(7, 0x01, 0);
        f.rig.memory[5] = Image(9, 0x01, 0);
        QVERIFY(f.Open());
        SetCode(Access::Dati(f.w).FileName, 3, code);
        f.dialogs.answer = f.Path("part.csv");
        f.Export();
        QCOMPARE(f.boxes.texts(), QStringList{message});
        QCOMPARE(f.boxes.shown[0].icon, MsgIcon::None);
        QCOMPARE(f.boxes.shown[0].buttons, MsgButtons::OK);
        // The line for location 1, written before the error, stays in the file.
        QCOMPARE(Contents(f.Path("part.csv")), QByteArray("1;1;1;;;FHS;;;00000007;A1;1;0\r\n"));
        // The export can be run again once the code is right, on the same file.
        SetCode(Access::Dati(f.w).FileName, 3, " 300 ");
        // part.csv now exists, so the overwrite question is asked and Yes answers it.
        f.boxes.answers = {MsgResult::Yes};
        f.Export();
        QCOMPARE(Contents(f.Path("part.csv")), QByteArray("1;1;1;;;FHS;;;00000007;A1;1;0\r\n2;2;2;;;FHS;;;0000012C;A1;1;0\r\n"
                                                          "3;3;3;;;FHS;;;00000009;A1;1;0\r\n"));
        QCOMPARE(f.boxes.texts().last(), kCompleted);
    }

    void fileThatCannotBeCreated()
    {
        Fixture f;
        f.rig.memory[0] = Image(7, 0x01, 0);
        QVERIFY(f.Open());
        // The folder does not exist, so the file cannot be created and only an error box appears.
        f.dialogs.answer = f.Path("no such folder/x.csv");
        f.Export();
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].icon, MsgIcon::None);
        QVERIFY(f.boxes.shown[0].text != kCompleted && !f.boxes.shown[0].text.isEmpty());
        QVERIFY(!QFile::exists(f.Path("no such folder/x.csv")));
        QVERIFY(f.w->isEnabled());
    }
};

QTEST_MAIN(TestCsvExport)
#include "test_csvexport.moc"
