#pragma once

// A seeded random adversary for the device line: a simulated device, a line, a machine and a user,
// all drawn from one seed, against which the real MpiProtocol / KeyProtocol / DeviceLink run on the
// fake clock (ScriptedSerial). The same seed and generator version give exactly the same run.
//
// After a run the timeline decides whether the seed stayed inside what the line guarantees (in
// contract) or went past it (beyond contract), and an oracle that knows only the device's truth
// checks what the routines returned:
//   - a read that returned true returned the memory's image of that location;
//   - a store reported done was stored by one of its call's requests;
//   - a key read returned the transmitter's setting as one of its call's requests found it, and a
//     key write reported done was applied;
//   - on a healthy seed no request is repeated, no question asked, and no request waits;
//   - no wait before a request is longer than DeviceLink::kLongestWait, nothing hangs.
// Beyond contract only the last rule holds, and the wrong values are counted.
//
//     adv::Plan plan = adv::MakePlan(12345);
//     const adv::Outcome out = adv::Run(plan);
//     if (!out.failures.isEmpty()) qWarning("%s", qPrintable(out.Report(plan)));

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace adv {

// Changes whenever the same seed would draw a different run.
constexpr int kGeneratorVersion = 1;

// xoshiro256** seeded through splitmix64: small, fast and the same everywhere.
class Rng {
public:
    explicit Rng(uint64_t seed, uint64_t stream = 0, uint64_t index = 0);
    uint64_t Next();
    double Uniform();                           // [0, 1)
    double Range(double lo, double hi);         // [lo, hi)
    int Int(int lo, int hi);                    // lo..hi, both included
    bool Chance(double p) { return Uniform() < p; }

private:
    uint64_t s_[4];
};

enum class DeviceKind { Mpi, Key };
enum class MemoryKind { AllDifferent, MostlyEmpty, FewRepeated };

// The chance of each fault, per request (0: never).
struct Faults {
    // Inside the line's contract.
    double lostAnswer = 0;   // processed, no answer
    double lostRequest = 0;  // never reached the device
    double late = 0;         // answer late by up to the horizon (less the answer's own time)
    double split = 0;        // in pieces less than the piece gap apart
    double cut = 0;          // only its first bytes, the rest lost
    double glue = 0;         // 1..N-1 trailing bytes right after it
    double copy = 0;         // a copy of it right after it
    double again = 0;        // a copy of it as an answer of its own, `againGapMs` later
    double failMem = 0;      // "FAIL-MEM" instead of the image
    double refuse = 0;       // a store answered with 6 other bytes and not stored
    double noise = 0;        // per routine: 1..N-1 random bytes on the line
    double keyCommandLost = 0; // "&ON" / "&OF" / 'P' unanswered
    // Past it, drawn on purpose.
    double tooLate = 0;      // answer later than the horizon
    double wideGap = 0;      // pieces further apart than the piece gap
    double changed = 0;      // one byte of the answer changed
    double bigNoise = 0;     // noise of a whole answer's length
    int againGapMinMs = 20, againGapMaxMs = 400;
    QByteArray glueBytes;    // fixed trailing bytes (empty: random)
};

// Everything a run does, drawn from the seed by MakePlan; the named scenarios set it by hand.
struct Plan {
    uint64_t seed = 0;
    DeviceKind device = DeviceKind::Mpi;
    bool oneAtATime = false;
    bool atOnce = false;          // the device's link carries characters at once
    int delayMinMs = 0, delayMaxMs = 0; // each answer's time, drawn per request
    double slowPhase = 0;         // per request: chance that a run of answers at 200..400 ms starts
    MemoryKind memory = MemoryKind::AllDifferent;
    Faults faults;
    // Machine: all in seconds, each drawn 0..max per event.
    double handOverMax = 0;       // adapter (at most DeviceLink::kHandOver)
    double joinChance = 0;        // a byte handed over with the ones before it
    double lateWakeupMax = 0;
    double oversleepMax = 0;
    double inputCostMax = 0;      // per read, before and after it
    double workMax = 0;           // between routines
    // User.
    double noChance = 0;          // answers No to "Retry ?"
    double reopenChance = 0;      // after a No, opens the window again within the horizon
    double thinkMin = 0, thinkMax = 3.0; // seconds before Yes
    double startTime = 70000;     // time of day at the start
    int exchanges = 200;          // requests to make (the run ends after the routine that passes it)
    // Operations: random sequences, or reads of locations 1..readCount in a row.
    int readCount = 0;
    // The answer time of request `index` (a 0-based count of the device's requests) when set and
    // not negative, instead of the drawn one.
    std::function<int(int index, const QByteArray &request)> delayOf;
    // Changes the fault chances for request `index` when set.
    std::function<void(int index, const QByteArray &request, Faults &faults)> faultsOf;

    QString Describe() const;
};

Plan MakePlan(uint64_t seed);

struct Outcome {
    bool inContract = true;
    bool healthy = false;
    QStringList breaches;     // why it is beyond contract
    QStringList failures;     // what the oracle found (in contract: the test fails)
    int values = 0;           // values and stores reported done
    int wrongValues = 0;
    int questions = 0;
    int requests = 0;
    int routines = 0;
    double fakeSeconds = 0;
    double longestWait = 0;
    double lineSeconds = 0;   // the least time the same exchanges take on this line and device
    int lateGlue = 0;         // bytes glued to an answer that were read after the next request went out
    QString trace;            // the last exchanges, with times

    // Whether the oracle's rules for the seed's class held.
    bool Passed() const { return failures.isEmpty(); }
    // What a failing seed prints: version, seed, plan, what went wrong, the last exchanges and
    // how to run it again.
    QString Report(const Plan &plan) const;
};

// Runs the plan. `verbose` keeps the whole timeline in the trace.
Outcome Run(const Plan &plan, bool verbose = false);

} // namespace adv
