// The save-file common dialog: the filter handed to the file dialog, the chosen path in
// FileName, and a cancel with and without CancelError.
#include "controls/CommonDialog.h"
#include "support/ScriptedFileDialogs.h"

#include <QtTest>

class TestCommonDialog : public QObject {
    Q_OBJECT
private slots:
    // Each pair of a description and a pattern, split on '|', becomes one Qt filter, and pairs are
    // joined by ";;". A description that already names its pattern in brackets is kept as it is.
    // Otherwise the patterns are added in brackets, with ';' turned into spaces:
    // "Pictures|*.gif;*.bmp" gives "Pictures (*.gif *.bmp)".
    void filter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("qt");
        QTest::newRow("description names the pattern") << "File csv (*.csv)|*.csv" << "File csv (*.csv)";
        QTest::newRow("description alone") << "Text|*.txt" << "Text (*.txt)";
        QTest::newRow("two pairs, several patterns")
            << "Pictures|*.gif;*.bmp|All (*.*)|*.*" << "Pictures (*.gif *.bmp);;All (*.*)";
        QTest::newRow("empty") << "" << "";
    }
    void filter()
    {
        QFETCH(QString, filter);
        QFETCH(QString, qt);
        QCOMPARE(QtFileFilter(filter), qt);
    }

    void showSave_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("cancelError");
        QTest::addColumn<bool>("raises");
        QTest::newRow("chosen") << "/tmp/a.csv" << true << false;
        QTest::newRow("cancelled") << "" << false << false;
        QTest::newRow("cancelled, CancelError") << "" << true << true;
    }
    void showSave()
    {
        QFETCH(QString, answer);
        QFETCH(bool, cancelError);
        QFETCH(bool, raises);
        // ScriptedFileDialogs answers in place of a user, and an empty answer stands for a cancel.
        // FileName always ends up as the answer, so a cancel empties it; CommonDialogCancel is
        // raised only when CancelError is set.
        ScriptedFileDialogs dialogs;
        dialogs.answer = answer;
        CommonDialog d;
        d.CancelError = cancelError;
        d.Filter = "File csv (*.csv)|*.csv";
        d.FileName = "start.csv";
        bool raised = false;
        try {
            d.ShowSave();
        } catch (const CommonDialogCancel &) {
            raised = true;
        }
        QCOMPARE(raised, raises);
        QCOMPARE(d.FileName, answer);
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.shown[0].fileName, QString("start.csv"));
        QCOMPARE(dialogs.shown[0].filter, QString("File csv (*.csv)"));
    }
};

QTEST_MAIN(TestCommonDialog)
#include "test_commondialog.moc"
