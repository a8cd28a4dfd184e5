// The code-memory window as the owner of the code-editing dialogs: opening (properties,
// placement, the window disabled, the column clipboard), the dialogs' Chiudi (re-read, first
// row, Modificato), a dialog that ends during its load, and errors in the Chiudi handlers.
#include "codedb/CodeDatabase.h"
#include "codemem/frmDatiPalm.h"
#include "controls/DataGrid.h"
#include "dialogs/frmAddCod.h"
#include "dialogs/frmElimCod.h"
#include "dialogs/frmMemCod.h"
#include "modules/BasLingua.h"
#include "support/CodeDbFixture.h"
#include "support/CodeMemRig.h"
#include "support/DialogTestAccess.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/frmDatiPalmTestAccess.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

using Access = frmDatiPalmTestAccess;

struct Fixture : CodeMemFixture {
    bool Open()
    {
        rig.memory[0] = Image(11, 0x01, 0);  // A
        rig.memory[2] = Image(33, 0x02, 0);  // B
        rig.memory[4] = Image(555, 0x01, 0); // A
        if (!CodeMemFixture::Open())
            return false;
        w->move(120, 90);
        return true;
    }
    // Copies CHA into the column clipboard.
    void CopyChA()
    {
        ClickHeader(w, 1);
        Key(Qt::Key_C);
    }
};

// The dialog's top edge 300 twips (20 pixels) below the window's, centred on the window.
void CheckPlacement(QWidget *owner, QWidget *dialog)
{
    const QRect o = owner->frameGeometry();
    const QRect d = dialog->frameGeometry();
    QCOMPARE(d.top(), o.top() + 20);
    QVERIFY2(std::abs((d.left() + d.width() / 2.0) - (o.left() + o.width() / 2.0)) <= 1.0,
             qPrintable(QStringLiteral("%1+%2 on %3+%4").arg(d.left()).arg(d.width()).arg(o.left()).arg(o.width())));
}

} // namespace

class TestDialogHosting : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { CaricaLingua(2); }

    void addCodes()
    {
        Fixture f;
        QVERIFY(f.Open());
        const CodeMemControls c(f.w);
        f.CopyChA();
        QVERIFY(Access::BufPieno(f.w));
        QTest::mouseClick(c.cmdAddCod, Qt::LeftButton);
        QPointer<frmAddCod> dlg = Access::AddDialog(f.w);
        QVERIFY(dlg && dlg->isVisible());
        QVERIFY(!dlg->parentWidget());
        QVERIFY(!f.w->isEnabled());
        QVERIFY(!Access::BufPieno(f.w)); // opening the add dialog empties the clipboard
        CheckPlacement(f.w, dlg);
        // The disabled window takes no input, not even its close box.
        QCloseEvent closeBox;
        QCoreApplication::sendEvent(f.w->windowHandle(), &closeBox);
        QVERIFY(f.w->isVisible());
        QCOMPARE(f.chiudi, 0);
        QVERIFY(f.boxes.shown.isEmpty());

        const AddCodControls dc(dlg);
        dc.txtNumTrasm->setText("2");
        dc.txtCodPart->setText("5000");
        dc.ckCh[1]->setChecked(true);
        QTest::mouseClick(dc.cmdOK, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return dlg.isNull(); }, 2000));
        QVERIFY(f.boxes.shown.isEmpty());

        QVERIFY(f.w->isEnabled());
        QVERIFY(Access::Modificato(f.w));
        // The dialog wrote the first empty locations; the grid shows them from its first row.
        QCOMPARE(Cell(f.w, 1, 5), QString("5000"));
        QCOMPARE(Cell(f.w, 3, 5), QString("5001"));
        QCOMPARE(Cell(f.w, 3, 2), QString("X"));
        QCOMPARE(c.rsDati->rowCount(), 1000);
        QCOMPARE(c.dbgrdDati->currentIndex().row(), 0);
        QCOMPARE(Access::Dati(f.w).rsCod->Fields("LocMem").Value().toInt(), 1);
        // rsRic re-read, back at its first row.
        QCOMPARE(Access::Dati(f.w).rsRic->AbsolutePosition(), 0L);
        Access::Dati(f.w).rsRic->FindFirst("CodTrasm='5001'");
        QVERIFY(!Access::Dati(f.w).rsRic->NoMatch());
        // Ctrl+V does nothing until a new copy.
        const QList<CodeRow> rows = f.Rows();
        ClickHeader(f.w, 4);
        f.Key(Qt::Key_V);
        QCOMPARE(f.Rows(), rows);
    }

    void addCancelled_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("Cancel") << false;
        QTest::newRow("close box") << true;
    }
    void addCancelled()
    {
        QFETCH(bool, closeBox);
        Fixture f;
        QVERIFY(f.Open());
        const CodeMemControls c(f.w);
        f.CopyChA();
        const QList<CodeRow> before = f.Rows();
        QTest::mouseClick(c.cmdAddCod, Qt::LeftButton);
        QPointer<frmAddCod> dlg = Access::AddDialog(f.w);
        QVERIFY(dlg);
        if (closeBox) {
            QCloseEvent e;
            QCoreApplication::sendEvent(dlg->windowHandle(), &e);
        } else {
            QTest::mouseClick(DialogControls(dlg).cmdAnnulla, Qt::LeftButton);
        }
        QVERIFY(f.w->isEnabled());
        QVERIFY(!Access::Modificato(f.w));
        QVERIFY(!Access::BufPieno(f.w)); // emptied when it opened, all the same
        QCOMPARE(f.Rows(), before);
        QVERIFY(f.boxes.shown.isEmpty());
    }

    void memoriseAtAnEmptyLocation()
    {
        Fixture f;
        QVERIFY(f.Open());
        const CodeMemControls c(f.w);
        f.CopyChA();
        const CodeRow before = f.Rows()[36];
        ClickCell(f.w, 36, 2); // CHB of the empty location 37
        QPointer<frmMemCod> dlg = Access::MemoriseDialog(f.w);
        QVERIFY(dlg && dlg->isVisible());
        QVERIFY(!f.w->isEnabled());
        QCOMPARE(f.Rows()[36], before); // nothing toggled
        QVERIFY(Access::BufPieno(f.w)); // the clipboard stays
        CheckPlacement(f.w, dlg);

        // Memory type 2: a code stored elsewhere is refused, whatever its channels.
        const MemCodControls dc(dlg);
        dc.txtCodPart->setText("555");
        dc.ckCh[1]->setChecked(true);
        QTest::mouseClick(dc.cmdOK, Qt::LeftButton);
        QCOMPARE(f.boxes.texts(), QStringList{"Code already exists in the list"});
        QVERIFY(dlg && dlg->isVisible());

        dc.txtCodPart->setText("777");
        QTest::mouseClick(dc.cmdOK, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return dlg.isNull(); }, 2000));
        QVERIFY(f.w->isEnabled());
        QVERIFY(Access::Modificato(f.w));
        // Location 37 of the working copy holds it.
        const CodeRow r = f.Rows()[36];
        QCOMPARE(r.LocMem, 37);
        QCOMPARE(r.CodTrasm, QString("777"));
        QCOMPARE(r.ChB, QString("X"));
        QVERIFY(r.DaAggior);
        QCOMPARE(Cell(f.w, 36, 5), QString("777"));
        QCOMPARE(c.dbgrdDati->currentIndex().row(), 0);
        // rsRic re-read and left at its last row.
        QCOMPARE(Access::Dati(f.w).rsRic->AbsolutePosition(), Access::Dati(f.w).rsRic->RecordCount() - 1);
        QCOMPARE(Access::Dati(f.w).rsRic->Fields("CodTrasm").Value().toString(), QString("777"));

        // The column copied before the dialog opened can still be pasted.
        const QList<CodeRow> rows = f.Rows();
        ClickHeader(f.w, 4);
        f.Key(Qt::Key_V);
        QStringList chA, chD;
        for (const CodeRow &row : rows)
            chA << row.ChA;
        for (const CodeRow &row : f.Rows())
            chD << row.ChD;
        QCOMPARE(chD, chA);
    }

    void deleteDialog()
    {
        Fixture f;
        QVERIFY(f.Open());
        const CodeMemControls c(f.w);
        // The button cannot be clicked.
        QVERIFY(!c.cmdElimCod->isEnabled());
        QTest::mouseClick(c.cmdElimCod, Qt::LeftButton);
        QVERIFY(!Access::DeleteDialog(f.w));
        QVERIFY(f.w->isEnabled());

        // Its opening, run all the same: placed, shown, clipboard emptied, window disabled.
        f.CopyChA();
        Access::OpenDeleteDialog(f.w);
        QPointer<frmElimCod> dlg = Access::DeleteDialog(f.w);
        QVERIFY(dlg && dlg->isVisible());
        CheckPlacement(f.w, dlg);
        QVERIFY(!Access::BufPieno(f.w));
        QVERIFY(!f.w->isEnabled());
        QTest::mouseClick(DialogControls(dlg).cmdAnnulla, Qt::LeftButton);
        QVERIFY(f.w->isEnabled());
        QVERIFY(!Access::Modificato(f.w));
    }

    void dialogThatEndsDuringItsLoad_data()
    {
        QTest::addColumn<bool>("memorise");
        QTest::newRow("add dialog") << false;
        QTest::newRow("memorise dialog") << true;
    }
    void dialogThatEndsDuringItsLoad()
    {
        QFETCH(bool, memorise);
        Fixture f;
        QVERIFY(f.Open());
        const CodeMemControls c(f.w);
        f.CopyChA();
        const QString copy = Access::Dati(f.w).FileName;
        Access::Dati(f.w).FileName = f.dir.File("missing.$$$"); // the dialog cannot open it
        if (memorise)
            ClickCell(f.w, 36, 1);
        else
            QTest::mouseClick(c.cmdAddCod, Qt::LeftButton);
        Access::Dati(f.w).FileName = copy;
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].icon, MsgIcon::None);
        QVERIFY(f.w->isEnabled());
        QVERIFY(Access::BufPieno(f.w));
        QVERIFY(!Access::Modificato(f.w));
        for (QWidget *top : QApplication::topLevelWidgets())
            QVERIFY(top == f.w || !top->isVisible());
        // The window goes on working.
        ClickCell(f.w, 0, 1);
        QCOMPARE(f.Rows()[0].ChA, QString(" "));
    }

    void errorInChiudi_data()
    {
        QTest::addColumn<bool>("memorise");
        QTest::newRow("add dialog: the window unloads") << false;
        QTest::newRow("memorise dialog: the window stays") << true;
    }
    void errorInChiudi()
    {
        QFETCH(bool, memorise);
        Fixture f;
        QVERIFY(f.Open());
        const CodeMemControls c(f.w);
        QPointer<DialogFrame> dlg;
        if (memorise) {
            ClickCell(f.w, 36, 1);
            dlg = Access::MemoriseDialog(f.w);
            MemCodControls(dlg).txtCodPart->setText("778");
        } else {
            QTest::mouseClick(c.cmdAddCod, Qt::LeftButton);
            dlg = Access::AddDialog(f.w);
            const AddCodControls dc(dlg);
            dc.txtNumTrasm->setText("1");
            dc.txtCodPart->setText("778");
            dc.ckCh[0]->setChecked(true);
        }
        QVERIFY(dlg);
        Access::Dati(f.w).rsRic->Close(); // the re-read then fails
        QTest::mouseClick(DialogControls(dlg).cmdOK, Qt::LeftButton);
        QCOMPARE(f.boxes.shown.size(), 1);
        QCOMPARE(f.boxes.shown[0].icon, MsgIcon::None);
        QVERIFY(!f.boxes.shown[0].text.isEmpty());
        if (memorise) {
            QVERIFY(f.w && f.w->isVisible() && f.w->isEnabled());
            QCOMPARE(f.chiudi, 0);
        } else {
            QVERIFY(f.Gone());
            QCOMPARE(f.chiudi, 1);
            QVERIFY(f.dir.Files().contains("Dati.$$$")); // a code unload keeps the copy
        }
    }
};

QTEST_MAIN(TestDialogHosting)
#include "test_dialoghosting.moc"
