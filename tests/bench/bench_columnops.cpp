// Wall and CPU time of the channel-column operations of the code-memory window on a working copy
// of 1000 locations (100 of them holding a code), each started as its key starts it:
//   Ctrl+Delete (clear: 1000 rows written, each its own committed update),
//   Ctrl+Insert (fill: the 100 rows with a code), Ctrl+C (copy: reads only),
//   Ctrl+V (paste: 1000 rows), Ctrl+X (cut: 1000 rows);
// each followed by the requery of rsCod and rsRic and the grid taking the rows anew; and, for
// comparison, one cell action (a click on a channel cell: one row). The memory is read from a
// scripted interface on a fake clock, so the read costs no waits. The working copy lies in a
// temporary folder under $TMPDIR (or /tmp): put it on the disk that is to be measured.
//
// Usage: bench_columnops [rounds]   (default 10)
#include "codedb/CodeDatabase.h"
#include "codemem/frmDatiPalm.h"
#include "controls/DataGrid.h"
#include "modules/BasLingua.h"
#include "support/CodeDbFixture.h"
#include "support/CodeMemRig.h"
#include "support/ScriptedMessageBoxes.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace {

double CpuMs()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

struct Sample {
    double wall = 0, cpu = 0;
};

Sample Time(const std::function<void()> &body)
{
    QElapsedTimer timer;
    const double c0 = CpuMs();
    timer.start();
    body();
    return {timer.nsecsElapsed() / 1e6, CpuMs() - c0};
}

void Print(const char *what, std::vector<Sample> s, int rows)
{
    auto median = [&](double Sample::*m) {
        std::vector<double> v;
        for (const Sample &x : s)
            v.push_back(x.*m);
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double wall = median(&Sample::wall);
    std::printf("%-34s wall %8.2f ms  CPU %8.2f ms  (%6.1f us wall per written row)\n", what, wall,
                median(&Sample::cpu), rows > 0 ? 1000.0 * wall / rows : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    CaricaLingua(2);

    CodeMemFixture f;
    for (int n = 1; n <= 1000; n += 10)
        f.rig.memory[n - 1] = Image(uint32_t(100000 + n), 0x01, uint16_t(n));
    if (!f.Open()) {
        std::fprintf(stderr, "read failed: %s\n", qPrintable(f.boxes.texts().join(" | ")));
        return 1;
    }
    frmDatiPalm *w = f.w;
    std::printf("%d rounds each (median), working copy %s\n", rounds, qPrintable(frmDatiPalmTestAccess::Dati(w).FileName));

    struct Op {
        const char *name;
        Qt::Key key;
        int rows;
        std::vector<Sample> samples;
    };
    std::vector<Op> ops = {{"Ctrl+Delete (clear, 1000 rows)", Qt::Key_Delete, 1000, {}},
                           {"Ctrl+Insert (fill, 100 rows)", Qt::Key_Insert, 100, {}},
                           {"Ctrl+C (copy, no row written)", Qt::Key_C, 0, {}},
                           {"Ctrl+V (paste, 1000 rows)", Qt::Key_V, 1000, {}},
                           {"Ctrl+X (cut, 1000 rows)", Qt::Key_X, 1000, {}}};
    std::vector<Sample> clicks;
    ClickHeader(w, 2); // CHB selected: ColSel 2
    if (frmDatiPalmTestAccess::ColSel(w) != 2) {
        std::fprintf(stderr, "no column selected\n");
        return 1;
    }
    for (int r = 0; r < rounds; ++r) {
        for (Op &op : ops)
            op.samples.push_back(Time([&] { f.Key(op.key); }));
        clicks.push_back(Time([&] { ClickCell(w, 10, 1); }));
        ClickHeader(w, 2); // the click on a cell removed the column selection
    }
    if (!f.boxes.shown.isEmpty() || !frmDatiPalmTestAccess::BufPieno(w) || frmDatiPalmTestAccess::ColSel(w) != 2) {
        std::fprintf(stderr, "an operation failed: %s\n", qPrintable(f.boxes.texts().join(" | ")));
        return 1;
    }
    for (const Op &op : ops)
        Print(op.name, op.samples, op.rows);
    Print("cell action (1 row)", clicks, 1);
    return 0;
}
