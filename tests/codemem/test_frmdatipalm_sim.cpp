// The code-memory window against the simulated memory programming interface on a
// pseudo-terminal, through the real serial control and port table and on the real clock: a full
// read of the 1000 locations, then the save of one toggled location.
#include "codedb/CodeDatabase.h"
#include "codemem/frmDatiPalm.h"
#include "controls/RecordsetModel.h"
#include "modules/BasLingua.h"
#include "modules/Module1.h"
#include "support/CodeDbFixture.h"
#include "support/CodeMemRig.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/frmDatiPalmTestAccess.h"
#include "support/sim/MpiSimulator.h"

#include <QPointer>
#include <QPushButton>
#include <QtTest>

using Access = frmDatiPalmTestAccess;

class TestFrmDatiPalmSim : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const int16_t english = 2;
        CaricaLingua(english);
    }

    void readThenSaveOneToggledLocation()
    {
        using sim::MpiSimulator;
        CodeMemSimRig rig;
        QVERIFY(rig.Ready());
        MpiSimulator &mpi = rig.mpi;
        mpi.SetLocation(1, MpiSimulator::Image(305419896, 0x05, 258));
        mpi.SetLocation(7, MpiSimulator::Image(4242, 0x01, 17));
        mpi.SetLocation(500, MpiSimulator::Image(50000, 0x08, 0));
        mpi.SetLocation(1000, MpiSimulator::Image(1, 0x0F, 65535));
        const ScriptedMessageBoxes &boxes = rig.boxes;

        QPointer<frmDatiPalm> w = rig.Open();
        QVERIFY(QTest::qWaitFor([&] { return !w || Access::ReadDone(w); }, 120000));
        QVERIFY(w);
        const CodeMemControls ctl(w);
        QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.texts().join(" | ")));

        // Every location read in order (a retry of the location in hand aside), at 19200 baud.
        QList<int> expected;
        for (int i = 1; i <= 1000; ++i)
            expected << i;
        QCOMPARE(sim::WithoutRetries(mpi.Reads()), expected);
        for (const sim::Command &c : mpi.Commands())
            QCOMPARE(c.baud, 19200);

        const QList<CodeRow> rows = ReadCodici(Access::Dati(w).FileName);
        QCOMPARE(rows.size(), 1000);
        CodeRow r1 = UsedLocation(1, "305419896", "X X ");
        r1.Contatore = 258;
        CodeRow r7 = UsedLocation(7, "4242", "X   ");
        r7.Contatore = 17;
        CodeRow r1000 = UsedLocation(1000, "1", "XXXX");
        r1000.Contatore = 65535;
        QCOMPARE(rows[0], r1);
        QCOMPARE(rows[6], r7);
        QCOMPARE(rows[499], UsedLocation(500, "50000", "   X"));
        QCOMPARE(rows[999], r1000);
        QCOMPARE(rows[1], EmptyLocations(2)[1]);
        QCOMPARE(ctl.rsDati->rowCount(), 1000);
        QCOMPARE(ctl.rsDati->data(ctl.rsDati->index(6, 5)).toString(), QString("4242"));

        // Channel B of location 7 switched on, as a click on its cell does, then Save.
        QVERIFY(EditLocation(w, 7, "ChB", "X"));
        mpi.ClearLog();
        QTest::mouseClick(ctl.cmdSalva, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return w.isNull(); }, 10000));

        // One store (asked again only if an acknowledgement came late).
        QCOMPARE(sim::WithoutRetries(mpi.CommandBytes()).size(), 1);
        const QList<sim::MpiStore> stores = mpi.Stores();
        QVERIFY(!stores.isEmpty());
        QVERIFY(stores[0].wellFormed);
        QCOMPARE(stores[0].code, 4242u);
        QCOMPARE(stores[0].channels, uint8_t(0x03));
        QCOMPARE(stores[0].counter, uint16_t(17));
        QCOMPARE(boxes.texts(), QStringList{"DATA TRANSFERED"});
        QCOMPARE(rig.chiudi, 1);
        QVERIFY(!rig.data.Files().contains("Dati.$$$"));
        // The port is released with the window.
        QVERIFY(mpi.WaitFor([&] { return !mpi.PortOpen(); }, 3000));
    }

    // The interface answers at line speed and four of its answers go wrong in the ways a real
    // line does; every location still shows its own code (a "Retry ?" is answered Yes).
    void aReadWithLateSplitAndLongAnswersShiftsNoRow()
    {
        using sim::MpiSimulator;
        CodeMemSimRig rig;
        QVERIFY(rig.Ready());
        MpiSimulator &mpi = rig.mpi;
        for (int n = 1; n <= 1000; ++n)
            mpi.SetLocation(n, MpiSimulator::Image(uint32_t(100000 + n), 0x01, uint16_t(n)));
        mpi.OverrideNext(1, sim::Fault::Late(130), sim::Equals(MpiSimulator::ReadCommand(100)));
        mpi.OverrideNext(1, sim::Fault::Split(150, 3), sim::Equals(MpiSimulator::ReadCommand(300)));
        mpi.OverrideNext(1, sim::Fault::TooLong("x"), sim::Equals(MpiSimulator::ReadCommand(500)));
        mpi.OverrideNext(1, sim::Fault::Late(900), sim::Equals(MpiSimulator::ReadCommand(700)));
        const ScriptedMessageBoxes &boxes = rig.boxes;

        QPointer<frmDatiPalm> w = rig.Open();
        QVERIFY(QTest::qWaitFor([&] { return !w || Access::ReadDone(w); }, 120000));
        QVERIFY(w);
        for (const QString &text : boxes.texts())
            QCOMPARE(text, QString("Error in trasmission\r\nRetry ?"));

        const QList<CodeRow> rows = ReadCodici(Access::Dati(w).FileName);
        QCOMPARE(rows.size(), 1000);
        for (int n = 1; n <= 1000; ++n) {
            QCOMPARE(rows[n - 1].LocMem, n);
            QCOMPARE(rows[n - 1].CodTrasm, QString::number(100000 + n));
            QCOMPARE(rows[n - 1].Contatore, n);
        }
        QList<int> expected;
        for (int i = 1; i <= 1000; ++i)
            expected << i;
        QCOMPARE(sim::WithoutRetries(mpi.Reads()), expected);
        delete w.data();
    }
};

QTEST_MAIN(TestFrmDatiPalmSim)
#include "test_frmdatipalm_sim.moc"
