// Wall and CPU time of the code-memory window against the simulated memory programming interface
// on a pseudo-terminal, through the Qt serial control, on the real clock:
//   - the full read of the 1000 locations (first tick of the window: copy of the template, 1000
//     "&RD" exchanges, 1000 appends, requery), next to the time that a minimal client takes for
//     the same 1000 exchanges on the same line (write the request, read until 8 bytes came);
//   - the save of one toggled location (walks the 1000 rows, one "&MM");
//   - the save of 100 changed locations.
// Each is run with the interface's link answering at once whatever the line speed (a native-USB
// device), at line speed (19200 baud: 10 bit times a character both ways) as soon as a request is
// in, and at line speed with a turnaround of 2 ms before each answer; with --late also with every
// answer 150 ms late (a radio link; one round, and no save of 100: it takes minutes).
// CPU is given for the GUI thread and for the whole process (which includes the simulator's
// thread).
//
// Usage: bench_codemem [rounds] [--late]   (default 5 rounds)
#include "codedb/CodeDatabase.h"
#include "codemem/frmDatiPalm.h"
#include "modules/BasLingua.h"
#include "modules/Module1.h"
#include "support/CodeMemRig.h"
#include "support/ScriptedMessageBoxes.h"
#include "support/sim/MpiSimulator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace {

double CpuMs(int who)
{
    rusage ru{};
    getrusage(who, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

struct Sample {
    double wall = 0, thread = 0, process = 0;
};

Sample Time(const std::function<void()> &body)
{
    QElapsedTimer timer;
    const double t0 = CpuMs(RUSAGE_THREAD), p0 = CpuMs(RUSAGE_SELF);
    timer.start();
    body();
    return {timer.nsecsElapsed() / 1e6, CpuMs(RUSAGE_THREAD) - t0, CpuMs(RUSAGE_SELF) - p0};
}

void Print(const char *what, std::vector<Sample> s)
{
    auto median = [&](double Sample::*m) {
        std::vector<double> v;
        for (const Sample &x : s)
            v.push_back(x.*m);
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double wall = median(&Sample::wall), thread = median(&Sample::thread);
    std::printf("%-46s wall %8.1f ms   CPU GUI thread %7.1f ms (%5.1f%%)   CPU process %7.1f ms\n", what, wall,
                thread, 100.0 * thread / wall, median(&Sample::process));
}

// The same 1000 exchanges as the window's read, by the simplest client there is: write the
// request, read until 8 bytes have come, next.
bool MinimalRead(const QString &device)
{
    QSerialPort port(device);
    if (!port.open(QIODevice::ReadWrite))
        return false;
    port.setBaudRate(19200);
    for (int n = 1; n <= 1000; ++n) {
        port.write(sim::MpiSimulator::ReadCommand(n));
        port.waitForBytesWritten(100);
        QByteArray reply;
        while (reply.size() < 8) {
            // (Qt may have taken bytes in while it waited for the write.)
            if (port.bytesAvailable() == 0 && !port.waitForReadyRead(1000) && port.bytesAvailable() == 0) {
                std::fprintf(stderr, "location %d: %d bytes\n", n, int(reply.size()));
                return false;
            }
            reply += port.readAll();
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const bool late = argc > 2 && QByteArray(argv[2]) == "--late";
    const int16_t english = 2;
    CaricaLingua(english);

    CodeMemSimRig rig;
    if (!rig.Ready()) {
        std::fprintf(stderr, "no template at %s, or no port for the interface\n", PROGRAM_DIR "/Dati.qvx");
        return 1;
    }
    sim::MpiSimulator &mpi = rig.mpi;
    for (int n = 1; n <= 1000; n += 10) // 100 locations hold a code
        mpi.SetLocation(n, sim::MpiSimulator::Image(100000 + n, 0x01, uint16_t(n)));
    ScriptedMessageBoxes &boxes = rig.boxes;

    std::printf("%d rounds each (median), simulated interface on %s\n", rounds, qPrintable(mpi.SlavePath()));

    struct LinkTiming {
        const char *name;
        bool atOnce;
        int replyDelay;
    };
    std::vector<LinkTiming> timings{{"answers at once", true, 0}, {"line speed", false, 0}, {"line speed, 2 ms turnaround", false, 2}};
    if (late)
        timings.push_back({"line speed, every answer 150 ms late", false, 150});
    for (const LinkTiming &timing : timings) {
        mpi.SetAnswersAtOnce(timing.atOnce);
        mpi.SetReplyDelay(timing.replyDelay);
        const bool slow = timing.replyDelay > 100;
        std::vector<Sample> reads, minimal, saveOne, saveHundred;
        for (int r = 0; r < (slow ? 1 : rounds); ++r) {
            bool ok = true;
            minimal.push_back(Time([&] { ok = MinimalRead(mpi.SlavePath()); }));
            if (!ok) {
                std::fprintf(stderr, "the minimal client's read failed\n");
                return 1;
            }
            for (int changed : {1, 100}) {
                if (slow && changed > 1)
                    break;
                QPointer<frmDatiPalm> w = rig.Open();
                // The read is run here, timed, instead of on the first tick.
                const Sample read = Time([&] { frmDatiPalmTestAccess::RunRead(w); });
                if (!w || !frmDatiPalmTestAccess::ReadDone(w)) {
                    std::fprintf(stderr, "read failed: %s\n", qPrintable(boxes.texts().join(" | ")));
                    return 1;
                }
                reads.push_back(read);
                for (int k = 0; k < changed; ++k)
                    EditLocation(w, 1 + 10 * k, "ChB", "X");
                mpi.ClearLog();
                boxes.shown.clear();
                QPushButton *cmdSalva = CodeMemControls(w).cmdSalva;
                const Sample save = Time([&] { QTest::mouseClick(cmdSalva, Qt::LeftButton); });
                if (mpi.Stores().size() != changed || boxes.texts() != QStringList{"DATA TRANSFERED"}) {
                    std::fprintf(stderr, "save failed: %d stores, %s\n", int(mpi.Stores().size()),
                                 qPrintable(boxes.texts().join(" | ")));
                    return 1;
                }
                (changed == 1 ? saveOne : saveHundred).push_back(save);
                if (!QTest::qWaitFor([&] { return w.isNull(); }, 5000)) {
                    std::fprintf(stderr, "the window did not close after the save\n");
                    return 1;
                }
                boxes.shown.clear();
            }
        }
        std::printf("-- %s\n", timing.name);
        Print("read of 1000 locations", reads);
        Print("the same exchanges by a minimal client", minimal);
        auto medianWall = [](std::vector<Sample> v) {
            std::sort(v.begin(), v.end(), [](const Sample &a, const Sample &b) { return a.wall < b.wall; });
            return v[v.size() / 2].wall;
        };
        std::printf("%-46s %.3f\n", "read / minimal client (wall)", medianWall(reads) / medianWall(minimal));
        Print("save of 1 changed location", saveOne);
        if (!saveHundred.empty())
            Print("save of 100 changed locations", saveHundred);
    }
    return 0;
}
