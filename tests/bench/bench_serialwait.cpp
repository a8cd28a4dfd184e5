// CPU cost of waiting for a device that does not answer: one 0.3 s reply wait (as a detection
// probe does) on a silent simulated port, through the Qt serial control and the device line.
// Prints wall and CPU milliseconds per wait: of the waiting thread, and of the whole process
// (which includes the simulator's own thread). For comparison it also times a loop that polls
// Input() without blocking, i.e. a wait that spins.
//
// Usage: bench_serialwait [rounds]   (default 10)
#include "serial/Clock.h"
#include "serial/DeviceLink.h"
#include "serial/PortTable.h"
#include "serial/SerialControl.h"
#include "support/sim/KeySimulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {

double CpuMs(int who)
{
    rusage ru{};
    getrusage(who, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

void Measure(const char *what, int rounds, const std::function<void()> &body)
{
    double wall = 0, thread = 0, process = 0;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        const double t0 = CpuMs(RUSAGE_THREAD), p0 = CpuMs(RUSAGE_SELF);
        timer.start();
        body();
        wall += timer.nsecsElapsed() / 1e6;
        thread += CpuMs(RUSAGE_THREAD) - t0;
        process += CpuMs(RUSAGE_SELF) - p0;
    }
    std::printf("%-44s wall %7.1f ms   CPU thread %6.2f ms (%5.1f%%)   CPU process %6.2f ms\n", what,
                wall / rounds, thread / rounds, 100.0 * thread / wall, process / rounds);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    sim::KeySimulator device;
    device.OverrideNext(-1, sim::Fault::Silence()); // a port whose device never answers
    QTemporaryDir dir;
    device.LinkAs(dir.filePath("COM1"));
    PortTable table(dir.path());
    auto serial = MakeQtSerialControl(table);
    serial->SetCommPort(1);
    IClock &clock = DefaultClock();

    std::printf("%d rounds each, silent simulated port %s\n", rounds, qPrintable(device.SlavePath()));

    DeviceLink link(*serial, clock);
    // The waits as the routines make them: an identification probe owes nothing, and a
    // transaction's owed answers start with its address, which tells them apart without a wait,
    // so each round times one wait alone.
    const ReplyWait probe{8, 0.3f, WaitRule::Deadline, AnswerLength::AtLeast};
    ReplyWait transaction{2, 1.0f, WaitRule::RoundedElapsed, AnswerLength::Exact};
    transaction.lead = 0x01;
    serial->SetPortOpen(true);
    Measure("reply wait 0.3 s (Exchange, Deadline)", rounds, [&] { link.Exchange("&IC", probe); });
    Measure("reply wait 1.5 s (Exchange, Rounded)", std::max(1, rounds / 3),
            [&] { link.Exchange(QByteArray("\x53\x00\x00", 3), transaction); });
    Measure("spinning 0.3 s on Input() (for comparison)", rounds, [&] {
        serial->Input();
        serial->Output("&IC");
        const float t0 = clock.TimeOfDay();
        QByteArray reply = serial->Input();
        while (reply.size() < 8 && clock.TimeOfDay() <= t0 + 0.3f)
            reply += serial->Input();
    });
    serial->SetPortOpen(false);

    Measure("whole probe: open, &IC, 0.3 s wait, close", rounds, [&] {
        serial->SetPortOpen(true);
        link.Exchange("&IC", probe);
        serial->SetPortOpen(false);
    });
    Measure("port table lookup (DevicePath)", rounds, [&] { table.DevicePath(1); });
    std::printf("simulator received %d commands\n", int(device.Commands().size()));
    return 0;
}
