// Load sequence of the transmitter-settings window against the key simulator with a 4-channel
// transmitter, through the real serial control: wall time, and CPU time of the program's
// thread (the simulator runs on a thread of its own in this process and is counted apart).
//
// Usage: bench_txsettings_load [runs]   (default 20)
#include "modules/Module1.h"
#include "serial/Clock.h"
#include "serial/PortTable.h"
#include "serial/SerialControl.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/frmSettingTXTestAccess.h"
#include "support/sim/KeySimulator.h"
#include "txsettings/frmSettingTX.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {
// CPU seconds used so far on the given clock: the thread clock covers the program's thread, and
// the process clock also includes the simulator's thread.
double CpuSeconds(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// v is taken by value so sorting leaves the caller's vector alone; it must not be empty, which
// runs being at least 1 ensures.
void Report(const char *what, std::vector<double> v, const char *unit, double scale)
{
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    std::printf("%-28s min %8.3f  median %8.3f  mean %8.3f  max %8.3f %s\n", what, v.front() * scale,
                v[v.size() / 2] * scale, sum / v.size() * scale, v.back() * scale, unit);
}
} // namespace

int main(int argc, char *argv[])
{
    // An existing platform setting is kept; only when it is empty is offscreen used.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    PathDati = QCoreApplication::applicationDirPath() + "/../bin";

    QTemporaryDir dir;
    PortTable table(dir.path());
    sim::KeySimulator key;
    sim::Transmitter tx;
    tx.channels = 4;
    key.SetTransmitter(tx);
    // The simulator is linked as COM5 in the table's folder, which is why every window is given
    // port 5.
    key.LinkAs(dir.filePath("COM5"));
    ScriptedMessageBoxes boxes;
    Services services;
    services.clock = &DefaultClock();
    services.ports = &table;
    // Each window builds its own Qt serial control over the same port table.
    services.makeSerial = [&] { return MakeQtSerialControl(table); };

    std::vector<double> wall, cpuThread, cpuProcess;
    for (int i = 0; i < runs; ++i) {
        auto *w = new frmSettingTX(services);
        const int16_t port = 5;
        w->PortaComm(port);
        w->show();
        QElapsedTimer t;
        // The CPU clocks are read after show, so showing the window is left out of the measure.
        const double c0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID), p0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        t.start();
        frmSettingTXTestAccess::RunLoad(w);
        const qint64 ns = t.nsecsElapsed();
        cpuThread.push_back(CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - c0);
        cpuProcess.push_back(CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - p0);
        wall.push_back(ns / 1e9);
        // NumCH must equal the transmitter's 4 channels, and any message box shown counts as a
        // failure.
        if (frmSettingTXTestAccess::NumCH(w) != 4 || !boxes.shown.isEmpty()) {
            std::fprintf(stderr, "run %d: load failed (NumCH %d)\n", i, frmSettingTXTestAccess::NumCH(w));
            return 1;
        }
        QTest::mouseClick(Control<QPushButton>(w, "cmdCancel"), Qt::LeftButton);
        // No event loop runs between runs, so pending deferred deletions are processed here before
        // the next window is made.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf("load sequence, 4 channels, %d runs (key simulator on a pty)\n", runs);
    Report("wall time", wall, "ms", 1000);
    Report("CPU, program thread", cpuThread, "ms", 1000);
    Report("CPU, whole process", cpuProcess, "ms", 1000);
    return 0;
}
