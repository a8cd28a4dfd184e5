// The memory-interface link against the simulated interface on a pseudo-terminal, through the
// real serial control on the real clock, with the interface answering at line speed (19200 baud):
// a late, split or too long answer is never taken for another location's image, and a late
// acknowledgement never for another store's.
#include "protocol/MpiProtocol.h"
#include "serial/Clock.h"
#include "serial/PortTable.h"
#include "serial/SerialControl.h"
#include "support/sim/MpiSimulator.h"

#include <QTemporaryDir>
#include <QtTest>

using sim::MpiSimulator;

Q_DECLARE_METATYPE(sim::ReplyOverride)

namespace {

// Each location holds a code of its own, so that a shifted image shows.
QByteArray ImageOf(int n)
{
    return MpiSimulator::Image(0x01000000u + uint32_t(n) * 7919u, uint8_t(n % 16), uint16_t(n * 3));
}

// The program side: the simulated interface as COM4, opened as the code-memory window opens it.
struct Line {
    QTemporaryDir dir;
    PortTable table{dir.path()};
    std::unique_ptr<ISerialControl> serial = MakeQtSerialControl(table);
    MpiProtocol mpi{*serial, DefaultClock()};

    explicit Line(MpiSimulator &device)
    {
        device.LinkAs(dir.filePath("COM4"));
        serial->SetCommPort(4);
        serial->SetSettings("19200,N,8,1");
        serial->SetPortOpen(true);
    }
};

} // namespace

class TestMpiProtocolSim : public QObject {
    Q_OBJECT
private slots:
    // Locations 1 to 300 read one after the other, as the window reads them (a failed read is
    // asked again, as a Yes to "Retry ?" does); the first answer for location 10 goes wrong.
    void everyLocationGetsItsOwnImage_data()
    {
        QTest::addColumn<sim::ReplyOverride>("fault");
        QTest::newRow("late by 130 ms") << sim::Fault::Late(130);
        QTest::newRow("late by 900 ms") << sim::Fault::Late(900);
        QTest::newRow("split with a 150 ms gap") << sim::Fault::Split(150, 3);
        QTest::newRow("one extra byte") << sim::Fault::TooLong("x");
    }
    void everyLocationGetsItsOwnImage()
    {
        QFETCH(sim::ReplyOverride, fault);
        MpiSimulator device;
        for (int n = 1; n <= 300; ++n)
            device.SetLocation(n, ImageOf(n));
        device.OverrideNext(1, fault, sim::Equals(MpiSimulator::ReadCommand(10)));
        Line line(device);
        for (int16_t n = 1; n <= 300; ++n) {
            QByteArray image;
            int series = 0;
            while (!line.mpi.LeggiLoc(n, image))
                QVERIFY2(++series < 3, qPrintable(QString("location %1 could not be read").arg(n)));
            QVERIFY2(image == ImageOf(n), qPrintable(QString("location %1 read as %2").arg(n).arg(QString(image.toHex()))));
        }
        // Every location was asked for in order; only the one in hand was ever asked again.
        QList<int> expected;
        for (int n = 1; n <= 300; ++n)
            expected << n;
        QCOMPARE(sim::WithoutRetries(device.Reads()), expected);
    }

    // The first store is acknowledged 1.2 s after it was sent (its attempt has given up by then),
    // the second store never is: the late acknowledgement is not the second store's.
    void lateAcknowledgementIsNotTheNextStores()
    {
        MpiSimulator device;
        device.OverrideNext(1, sim::Fault::Late(1200), sim::StartsWith("&MM"));
        device.OverrideNext(3, sim::Fault::Silence(), sim::StartsWith(QByteArray("&MM\x00\x00\x00\x02", 7)));
        Line line(device);
        QVERIFY(line.mpi.ScriviLoc(1, 1, "X", " ", " ", " ", 0));
        QVERIFY(!line.mpi.ScriviLoc(2, 2, "X", " ", " ", " ", 0));
        QCOMPARE(device.Stores().last().code, 2u);
    }
};

QTEST_GUILESS_MAIN(TestMpiProtocolSim)
#include "test_mpiprotocol_sim.moc"
