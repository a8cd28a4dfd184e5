// The memory-interface and key routines over the real device line, on the fake clock, against a
// seeded random adversary (support/Adversary.h): device, line, machine and user drawn from each
// seed. A seed that stays inside the line's contract must give every value right and cost nothing
// on a healthy device; any seed must end, and no request may wait longer than the longest wait.
//
// Environment:
//   VID_ADVERSARY_SEED=n            runs seed n alone and prints its whole timeline
//   VID_ADVERSARY_SEEDS=first:count runs those seeds and prints the failures and the totals
//   VID_ADVERSARY_PART=p            runs only part p of the seeds that ctest runs (0 also runs
//                                   the named scenarios)
#include "protocol/MpiProtocol.h"
#include "serial/DeviceLink.h"
#include "support/Adversary.h"
#include "support/sim/MpiModel.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

// The seeds that ctest runs, in parts that run side by side.
constexpr int kParts = 4;
constexpr uint64_t kSeedsPerPart = 5000;

struct Totals {
    int seeds = 0, inContract = 0, healthy = 0, failed = 0, beyond = 0;
    long beyondValues = 0, beyondWrong = 0;
    QList<uint64_t> failing;
};

QString Line(const Totals &t, uint64_t first, uint64_t count, double seconds)
{
    QStringList firstFailing;
    for (int i = 0; i < t.failing.size() && i < 10; ++i)
        firstFailing << QString::number(t.failing[i]);
    return QString("adversary totals: generator %1, seeds %2:%3, in contract %4 (healthy %5), failures %6, beyond %7, "
                   "beyond values %8, beyond wrong %9, %10 s; first failing: %11")
        .arg(adv::kGeneratorVersion)
        .arg(first)
        .arg(count)
        .arg(t.inContract)
        .arg(t.healthy)
        .arg(t.failed)
        .arg(t.beyond)
        .arg(t.beyondValues)
        .arg(t.beyondWrong)
        .arg(seconds, 0, 'f', 1)
        .arg(firstFailing.isEmpty() ? QString("none") : firstFailing.join(' '));
}

// A location's number from its read request.
int LocationOf(const QByteArray &request)
{
    if (!request.startsWith("&RD") || request.size() != 5)
        return 0;
    return (uint8_t(request[3]) * 256 + uint8_t(request[4])) / 8;
}

// A plan for the named scenarios: the memory interface at line speed, a healthy machine and a
// user who answers Yes after a second.
adv::Plan Scenario(uint64_t seed, int reads)
{
    adv::Plan p;
    p.seed = seed;
    p.device = adv::DeviceKind::Mpi;
    p.readCount = reads;
    p.exchanges = 2 * reads + 100; // bounds the run's fake time
    p.thinkMin = p.thinkMax = 1.0;
    p.startTime = 70000;
    return p;
}

// Whether the outcome held the oracle's rules (and, with `inContract`, stayed in contract); a
// failure prints the outcome's whole report (a test message would cut it short).
bool Held(const adv::Outcome &out, const adv::Plan &plan, bool inContract)
{
    const bool held = out.Passed() && (!inContract || out.inContract);
    if (!held)
        qWarning("%s", qPrintable(out.Report(plan)));
    return held;
}

bool EnvSet(const char *name)
{
    return !qEnvironmentVariableIsEmpty(name);
}

} // namespace

Q_DECLARE_METATYPE(adv::Plan)

class TestAdversary : public QObject {
    Q_OBJECT

    static void SkipWhenReplaying()
    {
        if (EnvSet("VID_ADVERSARY_SEED") || EnvSet("VID_ADVERSARY_SEEDS")
            || (EnvSet("VID_ADVERSARY_PART") && qEnvironmentVariableIntValue("VID_ADVERSARY_PART") != 0))
            QSKIP("only the chosen seeds run");
    }

private slots:
    void seeds_data()
    {
        QTest::addColumn<qulonglong>("first");
        QTest::addColumn<qulonglong>("count");
        QTest::addColumn<bool>("verbose");
        if (EnvSet("VID_ADVERSARY_SEED")) {
            const qulonglong seed = qEnvironmentVariable("VID_ADVERSARY_SEED").toULongLong();
            QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed << 1ULL << true;
            return;
        }
        if (EnvSet("VID_ADVERSARY_SEEDS")) {
            const QStringList range = qEnvironmentVariable("VID_ADVERSARY_SEEDS").split(':');
            const qulonglong first = range.value(0).toULongLong(), count = range.value(1, "1").toULongLong();
            QTest::newRow(qPrintable(QString("seeds %1:%2").arg(first).arg(count))) << first << count << false;
            return;
        }
        for (int part = 0; part < kParts; ++part) {
            if (EnvSet("VID_ADVERSARY_PART") && qEnvironmentVariableIntValue("VID_ADVERSARY_PART") != part)
                continue;
            const qulonglong first = 1 + part * kSeedsPerPart;
            QTest::newRow(qPrintable(QString("seeds %1:%2").arg(first).arg(kSeedsPerPart))) << first << qulonglong(kSeedsPerPart) << false;
        }
    }
    void seeds()
    {
        QFETCH(qulonglong, first);
        QFETCH(qulonglong, count);
        QFETCH(bool, verbose);
        QElapsedTimer timer;
        timer.start();
        Totals t;
        for (uint64_t seed = first; seed < first + count; ++seed) {
            const adv::Plan plan = adv::MakePlan(seed);
            const adv::Outcome out = adv::Run(plan, verbose);
            ++t.seeds;
            if (out.inContract) {
                ++t.inContract;
                t.healthy += out.healthy ? 1 : 0;
            } else {
                ++t.beyond;
                t.beyondValues += out.values;
                t.beyondWrong += out.wrongValues;
            }
            if (!out.Passed()) {
                ++t.failed;
                t.failing << seed;
            }
            // Every failure in a line; the first few, and a seed run on its own, in full.
            if (!out.Passed())
                qWarning("adversary seed %llu failed (%s): %s [VID_ADVERSARY_SEED=%llu]", qulonglong(seed),
                         out.inContract ? "in contract" : "beyond contract", qPrintable(out.failures.value(0)), qulonglong(seed));
            if (verbose || (!out.Passed() && t.failed <= 3))
                qWarning("%s", qPrintable(out.Report(plan)));
        }
        qInfo("%s", qPrintable(Line(t, first, count, timer.elapsed() / 1000.0)));
        QVERIFY2(t.failed == 0, qPrintable(QString("%1 of %2 seeds failed, the first %3").arg(t.failed).arg(t.seeds).arg(t.failing.value(0))));
        // The generator reaches every class: healthy seeds, seeds with faults inside the
        // contract and seeds past it.
        if (count >= 500) {
            QVERIFY(t.healthy > 0);
            QVERIFY(t.inContract > t.healthy);
            QVERIFY(t.beyond > 0);
        }
    }

    // The same seed and generator version make the same run, to the byte and the nanosecond.
    void aSeedReplaysExactly()
    {
        SkipWhenReplaying();
        for (uint64_t seed : {3ULL, 17ULL, 40ULL, 977ULL}) {
            const adv::Plan plan = adv::MakePlan(seed);
            const adv::Outcome a = adv::Run(plan, true), b = adv::Run(plan, true);
            QCOMPARE(a.trace, b.trace);
            QCOMPARE(a.fakeSeconds, b.fakeSeconds);
            QCOMPARE(a.requests, b.requests);
            QVERIFY(a.requests >= plan.exchanges);
        }
    }

    // An interface at line speed glues a trailing 'x' to some of its answers, and the adapter
    // hands bytes over late enough that the 'x' is read after the next request went out: it
    // never becomes the first byte of the next reply.
    void aTrailingByteNeverStartsTheNextReply_data()
    {
        QTest::addColumn<adv::Plan>("plan");
        for (const bool oneAtATime : {false, true}) {
            for (const int delay : {0, 1, 3}) {
                adv::Plan p = Scenario(uint64_t(100 + delay + (oneAtATime ? 10 : 0)), 400);
                p.oneAtATime = oneAtATime;
                p.delayMinMs = delay;
                p.delayMaxMs = delay + 1;
                p.faults.glue = 0.3;
                p.faults.glueBytes = "x";
                p.handOverMax = DeviceLink::kHandOver;
                p.joinChance = 0.5;
                QTest::newRow(qPrintable(QString("%1, %2 ms").arg(oneAtATime ? "one at a time" : "own clocks").arg(delay))) << p;
            }
        }
    }
    void aTrailingByteNeverStartsTheNextReply()
    {
        SkipWhenReplaying();
        QFETCH(adv::Plan, plan);
        const adv::Outcome out = adv::Run(plan);
        QVERIFY(Held(out, plan, true));
        QCOMPARE(out.values, plan.readCount);
        QVERIFY2(out.lateGlue > 0, "no trailing byte was read after the next request");
    }

    // An interface serving one request at a time answers its first 8 locations 265 ms after each
    // request, then in 2 ms; every question is answered Yes after a second. Each of 20 different
    // locations gets its own image.
    void lateFirstLocationsThenQuick()
    {
        SkipWhenReplaying();
        adv::Plan p = Scenario(200, 20);
        p.oneAtATime = true;
        p.delayOf = [](int, const QByteArray &request) { return LocationOf(request) <= 8 ? 265 : 2; };
        const adv::Outcome out = adv::Run(p);
        QVERIFY(Held(out, p, true));
        QCOMPARE(out.values, 20);
    }

    // A healthy interface at line speed, every answer within 7 ms of its request: 1000 locations
    // with no retry and no question, in at most 3% more than the line's own time. At once, 1000
    // mostly empty locations take well under a second.
    void healthyInterface_data()
    {
        QTest::addColumn<adv::Plan>("plan");
        QTest::addColumn<double>("lineShare");  // at most this times the line's own time (0: not checked)
        QTest::addColumn<double>("mostSeconds");
        adv::Plan lineSpeed = Scenario(300, 1000);
        lineSpeed.delayMaxMs = 2;
        QTest::newRow("line speed") << lineSpeed << 1.03 << 1e9;
        adv::Plan atOnce = Scenario(301, 1000);
        atOnce.atOnce = true;
        atOnce.memory = adv::MemoryKind::MostlyEmpty;
        QTest::newRow("at once, mostly empty") << atOnce << 0.0 << 0.5;
    }
    void healthyInterface()
    {
        SkipWhenReplaying();
        QFETCH(adv::Plan, plan);
        QFETCH(double, lineShare);
        QFETCH(double, mostSeconds);
        const adv::Outcome out = adv::Run(plan);
        QVERIFY(Held(out, plan, true));
        QVERIFY(out.healthy);
        QCOMPARE(out.values, 1000);
        QCOMPARE(out.requests, 1000);
        QCOMPARE(out.questions, 0);
        if (lineShare > 0)
            QVERIFY2(out.fakeSeconds <= lineShare * out.lineSeconds, qPrintable(QString("%1 s for %2 s of line time").arg(out.fakeSeconds).arg(out.lineSeconds)));
        QVERIFY2(out.fakeSeconds < mostSeconds, qPrintable(QString("%1 s").arg(out.fakeSeconds)));
    }

    // A jittery late device that answers some requests twice (the copy an answer of its own, not
    // glued), and answers cut short whose rest never comes, followed by a retry.
    void answeredTwiceOrCutShort_data()
    {
        QTest::addColumn<adv::Plan>("plan");
        QTest::addColumn<bool>("inContract");
        // Location 10 answers 400 ms late, and twice: its attempts all fail, and its answers and
        // their copies come while the user thinks before Yes.
        adv::Plan inThinking = Scenario(400, 40);
        inThinking.delayMinMs = 60;
        inThinking.delayMaxMs = 140;
        inThinking.delayOf = [](int, const QByteArray &request) { return LocationOf(request) == 10 ? 400 : -1; };
        inThinking.faultsOf = [](int, const QByteArray &request, adv::Faults &f) { f.again = LocationOf(request) == 10 ? 1 : 0; };
        inThinking.faults.againGapMinMs = 150;
        inThinking.faults.againGapMaxMs = 250;
        // A copy whole in another request's window (here the last one before the user's Yes) is
        // beyond what the line relies on: it may count for an answer owed.
        QTest::newRow("late copies while the user thinks") << inThinking << false;
        // Every answer 60 to 140 ms late, one in five answered again 20 to 400 ms later.
        for (uint64_t seed : {401ULL, 402ULL, 403ULL}) {
            adv::Plan twice = Scenario(seed, 100);
            twice.delayMinMs = 60;
            twice.delayMaxMs = 140;
            twice.faults.again = 0.2;
            QTest::newRow(qPrintable(QString("jittery, copies anywhere, %1").arg(seed))) << twice << false;
        }
        // The first answers of some locations are cut short; the rest never comes. An answer
        // that is neither whole nor absent is beyond what the line relies on.
        for (const bool atOnce : {false, true}) {
            adv::Plan cut = Scenario(atOnce ? 411 : 410, 100);
            cut.atOnce = atOnce;
            cut.delayMaxMs = 3;
            cut.faults.cut = 0.15;
            QTest::newRow(atOnce ? "cut short, at once" : "cut short, line speed") << cut << false;
        }
    }
    void answeredTwiceOrCutShort()
    {
        SkipWhenReplaying();
        QFETCH(adv::Plan, plan);
        QFETCH(bool, inContract);
        const adv::Outcome out = adv::Run(plan);
        QVERIFY(Held(out, plan, inContract));
        qInfo("%s: %d values, %d wrong, %d questions", out.inContract ? "in contract" : "beyond contract", out.values,
              out.wrongValues, out.questions);
    }
};

QTEST_GUILESS_MAIN(TestAdversary)
#include "test_adversary.moc"
