/*
 * Runs seeded randomized trials of the serial protocols against a simulated device and judges the
 * outcome. MakePlan draws a Plan from a seed. Runner builds a fake clock, a scripted serial line
 * and an MPI or key device model wrapped so that a Shaper decides what each answer suffers, and it
 * records the truth about every request. The Runner then drives routines the way a user would,
 * with retries, "Retry ?" questions, reopened windows, noise and machine delays. After the run,
 * Classify decides whether the faults stayed inside the line's contract, and Judge checks each
 * routine's result against that truth and checks the waits between requests. Every random choice
 * comes from its own Rng stream keyed by seed, stream and index, so a seed replays the same run.
 */
#include "support/Adversary.h"

#include "protocol/KeyProtocol.h"
#include "protocol/MpiProtocol.h"
#include "serial/DeviceLink.h"
#include "support/FakeClock.h"
#include "support/ScriptedSerial.h"
#include "support/sim/KeyModel.h"
#include "support/sim/MpiModel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace adv {

// --- Rng --------------------------------------------------------------------------------------

namespace {

// Advances `x` by a fixed odd increment and returns a mixed copy of it; called repeatedly, it
// turns one word into a sequence of well-spread words for seeding.
uint64_t SplitMix(uint64_t &x)
{
    uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Rotates left by `k` bits; the callers here pass 7 and 45, both in 1..63, where both shifts are
// defined.
uint64_t Rotl(uint64_t x, int k)
{
    return (x << k) | (x >> (64 - k));
}

} // namespace

// Folds seed, stream and index into one word, then fills all four state words with successive
// SplitMix outputs, so every (seed, stream, index) triple starts its own sequence.
Rng::Rng(uint64_t seed, uint64_t stream, uint64_t index)
{
    // `<<` binds tighter than `^`, so the generator version lands in the top byte; changing
    // kGeneratorVersion changes every draw of every run for the same seed.
    uint64_t x = seed ^ (stream * 0xD1B54A32D192ED03ULL) ^ (index * 0x8CB92BA72F3D8DD7ULL) ^ uint64_t(kGeneratorVersion) << 56;
    for (uint64_t &s : s_)
        s = SplitMix(x);
}

// Returns a value scrambled from s_[1] before the state words are mixed, so the output of this
// call depends on the state before the update.
uint64_t Rng::Next()
{
    const uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
}

double Rng::Uniform()
{
    // Keeps the top 53 bits and scales them by 2^-53, giving a double in [0, 1) whose every value
    // is exact.
    return double(Next() >> 11) * 0x1.0p-53;
}

double Rng::Range(double lo, double hi)
{
    // Uniform in [lo, hi): hi itself is never returned.
    return lo + (hi - lo) * Uniform();
}

int Rng::Int(int lo, int hi)
{
    // Inclusive on both ends: Int(1, 4) takes Next() % 4, which is 0..3, and adds 1. It needs hi
    // >= lo.
    return lo + int(Next() % uint64_t(hi - lo + 1));
}

// --- Plan -------------------------------------------------------------------------------------

namespace {

// The PRNG streams, so that what one part draws does not shift what another does.
enum Stream : uint64_t { kPlan = 1, kDevice, kUser, kMachine, kOps, kNoise };

// A tag says which request's answer a byte belongs to (its index + 1, 0 for none) and how.
enum Origin : uint64_t { kAnswer = 1, kGlue = 2, kCopy = 3, kAgain = 4, kNoiseByte = 5 };
// Packs request index + 1 above the low four bits and the origin in them: request 3 with kCopy
// gives (4 << 4) | 3 = 67, and RequestOf(67) = 3. Tag(-1, kNoiseByte) gives 5, whose RequestOf is
// -1.
uint64_t Tag(int request, Origin origin)
{
    return uint64_t(request + 1) << 4 | origin;
}
int RequestOf(uint64_t tag)
{
    // Inverse of Tag's upper part; tags made for no request come back as -1, which callers skip.
    return int(tag >> 4) - 1;
}
Origin OriginOf(uint64_t tag)
{
    return Origin(tag & 15);
}

// Space-separated hex of the bytes, used for every byte string in reports and timelines.
QString Hex(const QByteArray &b)
{
    return QString::fromLatin1(b.toHex(' '));
}

} // namespace

// Builds a human-readable summary of the plan. Only faults with a non-zero rate are listed, and
// "none" is printed when every rate is zero.
QString Plan::Describe() const
{
    QString s = QString("%1, %2, %3, answers %4..%5 ms")
                    .arg(device == DeviceKind::Mpi ? "memory interface" : "key")
                    .arg(oneAtATime ? "one request at a time" : "own clocks")
                    .arg(atOnce ? "at once" : "line speed")
                    .arg(delayMinMs)
                    .arg(delayMaxMs);
    // Slow phases exist only in one-at-a-time plans (see MakePlan), so the clause is left out
    // otherwise.
    if (slowPhase > 0)
        s += QString(", slow phases %1").arg(slowPhase, 0, 'g', 3);
    s += QString(", memory %1").arg(memory == MemoryKind::AllDifferent ? "all different" : memory == MemoryKind::MostlyEmpty ? "mostly empty" : "few repeated");
    const Faults &f = faults;
    QStringList fs;
    // Appends "name rate" for a fault only if its rate is positive, in the fixed order of the
    // calls below.
    const auto add = [&fs](const char *name, double p) {
        if (p > 0)
            fs << QString("%1 %2").arg(name).arg(p, 0, 'g', 3);
    };
    add("lost answer", f.lostAnswer);
    add("lost request", f.lostRequest);
    add("late", f.late);
    add("split", f.split);
    add("cut", f.cut);
    add("glue", f.glue);
    add("copy", f.copy);
    add("again", f.again);
    add("FAIL-MEM", f.failMem);
    add("refused", f.refuse);
    add("noise", f.noise);
    add("key command lost", f.keyCommandLost);
    add("too late", f.tooLate);
    add("wide gap", f.wideGap);
    add("changed", f.changed);
    add("big noise", f.bigNoise);
    s += "\n  faults: " + (fs.isEmpty() ? QString("none") : fs.join(", "));
    // Machine times are kept in seconds and shown in milliseconds.
    s += QString("\n  machine: hand-over %1 ms (join %2), late wake-up %3 ms, oversleep %4 ms, read cost %5 ms, work %6 ms")
             .arg(handOverMax * 1000, 0, 'g', 3)
             .arg(joinChance, 0, 'g', 2)
             .arg(lateWakeupMax * 1000, 0, 'g', 3)
             .arg(oversleepMax * 1000, 0, 'g', 3)
             .arg(inputCostMax * 1000, 0, 'g', 3)
             .arg(workMax * 1000, 0, 'g', 3);
    s += QString("\n  user: No %1, reopen %2, think up to %3 s; start %4 s; %5 requests%6")
             .arg(noChance, 0, 'g', 3)
             .arg(reopenChance, 0, 'g', 3)
             .arg(thinkMax)
             .arg(startTime, 0, 'f', 3)
             .arg(exchanges)
             .arg(readCount > 0 ? QString(", reads of 1..%1").arg(readCount) : QString());
    return s;
}

// Derives a whole plan from the seed through the kPlan stream alone. The order of the draws below
// fixes which value each field gets, so reordering them gives every seed a different plan.
Plan MakePlan(uint64_t seed)
{
    Rng r(seed, kPlan);
    Plan p;
    p.seed = seed;
    // Roughly 60% of plans drive the memory programming interface and the rest drive the key.
    p.device = r.Chance(0.6) ? DeviceKind::Mpi : DeviceKind::Key;
    p.oneAtATime = r.Chance(0.5);
    p.atOnce = r.Chance(0.25);
    // Five equally likely bands for the shortest answer delay, from 0 ms up to 150..350 ms; bands
    // 2 and 3 overlap on 60..90.
    switch (r.Int(0, 4)) {
    case 0: p.delayMinMs = 0; break;
    case 1: p.delayMinMs = r.Int(0, 15); break;
    case 2: p.delayMinMs = r.Int(20, 90); break;
    case 3: p.delayMinMs = r.Int(60, 150); break;
    default: p.delayMinMs = r.Int(150, 350); break;
    }
    // Half the plans spread delays by up to 50 ms, the rest by up to 3 ms, and the maximum is
    // capped at 400 ms. For example, a minimum of 380 ms plus 40 ms gives 400.
    p.delayMaxMs = std::min(400, p.delayMinMs + (r.Chance(0.5) ? r.Int(0, 50) : r.Int(0, 3)));
    // Only a one-at-a-time device gets slow phases: runs of answers delayed 200..399 ms (see
    // Shaper::Handle).
    if (p.oneAtATime && r.Chance(0.2))
        p.slowPhase = r.Range(0.005, 0.03);
    p.memory = MemoryKind(r.Int(0, 2));

    Faults &f = p.faults;
    // About 35% of plans keep every fault rate at zero. The others give each ordinary fault its
    // own chance of getting a rate in [0.005, 0.08).
    if (!r.Chance(0.35)) {
        const auto some = [&r](double often) { return r.Chance(often) ? r.Range(0.005, 0.08) : 0.0; };
        f.lostAnswer = some(0.3);
        f.lostRequest = some(0.3);
        f.late = some(0.3);
        f.split = some(0.3);
        f.cut = some(0.2);
        f.glue = some(0.25);
        f.copy = some(0.15);
        f.again = some(0.1);
        f.failMem = some(0.25);
        f.refuse = some(0.25);
        f.noise = some(0.2);
        f.keyCommandLost = some(0.3);
        // At most one of the four rarer faults gets a rate, and only in 15% of faulty plans. Big
        // noise gets three times the drawn rate.
        if (r.Chance(0.15)) {
            const double rate = r.Range(0.005, 0.03);
            switch (r.Int(0, 3)) {
            case 0: f.tooLate = rate; break;
            case 1: f.wideGap = rate; break;
            case 2: f.changed = rate; break;
            default: f.bigNoise = rate * 3; break;
            }
        }
    }
    // Half the plans delay hand-over of received bytes by up to DeviceLink::kHandOver, with a
    // random chance that arrivals are joined.
    if (r.Chance(0.5)) {
        p.handOverMax = r.Range(0, DeviceLink::kHandOver);
        p.joinChance = r.Uniform();
    }
    p.lateWakeupMax = r.Chance(0.5) ? r.Range(0, 0.02) : 0;
    p.oversleepMax = r.Chance(0.5) ? r.Range(0, 0.02) : 0;
    p.inputCostMax = r.Chance(0.5) ? r.Range(0, 0.003) : 0;
    p.workMax = r.Range(0, 0.05);
    p.noChance = r.Chance(0.5) ? r.Range(0.05, 0.3) : 0;
    p.reopenChance = r.Uniform();
    p.thinkMax = 3.0;
    // About 20% of runs start within 1..120 s before the 86400 s day ends, so their waits can
    // cross midnight (see acrossMidnight in Judge). The rest start between 65536 and 86000 s.
    p.startTime = r.Chance(0.2) ? 86400.0 - r.Range(1, 120) : r.Range(65536, 86000);
    // The run stops starting new routines once this many requests have been written (see
    // Runner::Done).
    p.exchanges = r.Int(100, 300);
    return p;
}

// --- The device -------------------------------------------------------------------------------

namespace {

// What the device did with one request: the truth the oracle goes by.
struct Truth {
    // The request exactly as the device framed it.
    QByteArray bytes;
    bool processed = false; // it reached the device and was handled
    bool refused = false;   // a store answered with a failure and not stored
    bool failed = false;    // "FAIL-MEM"
    bool changed = false;   // a byte of its answer was changed on purpose
    int setting = -1;       // key: the value it found (read, count) or set (write)
    int answerLength = 0;   // its answer's length (0: none expected)
    // Names of the faults that befell this request, in the order they took effect; the timeline
    // prints them and Classify looks for "cut".
    QStringList faults;
};

// Written over a read's answer when the FAIL-MEM fault fires.
const QByteArray kFailMem = "FAIL-MEM";
// A refused store's random answer is redrawn until it differs from this.
const QByteArray kStoreOk = "OK----";

// True for the key's on, off and IC commands and for any three-byte request whose first byte is
// KeyModel::kP. Reads and writes are not commands.
bool IsKeyCommand(const QByteArray &request)
{
    return request == "&ON" || request == "&OF" || request == "&IC" || (request.size() == 3 && uint8_t(request[0]) == sim::KeyModel::kP);
}

// Turns the device's own answers into what the plan makes of them, and keeps the truth.
class Shaper {
public:
    // Holds a reference to the plan, which must outlive the shaper; `key` tells it whether
    // requests are key requests or memory-interface requests.
    Shaper(const Plan &plan, bool key) : plan_(plan), key_(key) {}

    // One entry per request the device framed, in order, so entry k matches the k-th write when
    // framing kept up with the writes.
    std::vector<Truth> truth;
    // Counts every fault that took effect; a non-zero count rules the run out of being healthy.
    int fired = 0; // faults that happened

    // Called by the device model once per framed request. `own` produces the model's own answer,
    // and calling it is what lets the model handle the request. The request's truth is pushed
    // first, then fault chances are drawn, then the answer is built as delayed, split, glued,
    // copied or repeated parts.
    sim::Reply Handle(const QByteArray &request, const std::function<sim::Reply()> &own)
    {
        // The request's index is the number of requests seen before it, so truth[k] and the Rng
        // index k agree.
        const int k = int(truth.size());
        truth.push_back({});
        Truth &t = truth.back();
        t.bytes = request;
        // A fresh generator per request, keyed by its index, so one request's draws never shift
        // another's.
        Rng r(plan_.seed, kDevice, uint64_t(k));
        Faults f = plan_.faults;
        // Optional hook through which a test overrides the fault rates for a given request.
        if (plan_.faultsOf)
            plan_.faultsOf(k, request, f);
        // Draws one chance and, if it fires, records the fault and counts it. Only the
        // lost-request fault goes through it; the other chances are drawn raw and recorded where
        // they take effect.
        const auto fault = [&](double p, const char *name) {
            if (!r.Chance(p))
                return false;
            t.faults << name;
            ++fired;
            return true;
        };
        // Every chance is drawn, in the same order, whatever the request: request k's faults
        // depend on the seed and k alone.
        const bool lostRequest = fault(f.lostRequest, "lost request");
        // These draws come before the early return, so a lost request consumes the same draws as
        // any other. Any variable number of draws made later (random answer bytes, split points)
        // only affects this request's own values.
        const double delayDraw = r.Uniform(), slowDraw = r.Uniform(), slowLen = r.Uniform(), slowDelay = r.Uniform();
        const bool failMem = r.Chance(f.failMem), refuse = r.Chance(f.refuse);
        const bool keyCommandLost = r.Chance(f.keyCommandLost), lostAnswer = r.Chance(f.lostAnswer);
        const bool late = r.Chance(f.late), tooLate = r.Chance(f.tooLate), changed = r.Chance(f.changed);
        const bool split = r.Chance(f.split), wideGap = r.Chance(f.wideGap), cut = r.Chance(f.cut);
        const bool glue = r.Chance(f.glue), copy = r.Chance(f.copy), again = r.Chance(f.again);
        // The model never sees the request: `own` is not called, the truth stays unprocessed and
        // nothing is sent.
        if (lostRequest)
            return sim::Reply::Silence();

        t.processed = true;
        // Only here does the model handle the request and change its state, for example storing a
        // row or reading a setting.
        QByteArray answer = own().Bytes();
        const bool mpiRead = !key_ && request.startsWith("&RD");
        const bool store = !key_ && request.startsWith("&MM");
        const bool keyCommand = key_ && IsKeyCommand(request);
        // For a key read or write with a two-byte answer, the setting is the value written (the
        // request's third byte) for a write, and otherwise the answer's second byte.
        if (key_ && !keyCommand && answer.size() == 2)
            t.setting = uint8_t(uint8_t(request[0]) == sim::KeyModel::kWrite ? request[2] : answer[1]);
        // A FAIL-MEM answer replaces a read's own answer entirely; the memory itself is untouched.
        if (mpiRead && failMem) {
            answer = kFailMem;
            t.failed = true;
            t.faults << "FAIL-MEM";
            ++fired;
        }
        if (store && refuse) {
            // The loop repeats only in the rare case where the six random bytes spell the success
            // answer, so a refusal never looks like success.
            do {
                answer.clear();
                for (int i = 0; i < 6; ++i)
                    answer += char(r.Int(0, 255));
            } while (answer == kStoreOk);
            t.refused = true;
            t.faults << "refused";
            ++fired;
        }
        // Recorded before a lost answer returns, so Classify still knows an answer of this length
        // was owed.
        t.answerLength = int(answer.size());
        // The model had nothing to say, so no fault of the answer applies.
        if (answer.isEmpty())
            return sim::Reply::Silence();
        // Key commands have their own loss rate, while any request's answer can be lost. Either
        // way, the request still counted as processed.
        if ((keyCommand && keyCommandLost) || lostAnswer) {
            t.faults << "lost answer";
            ++fired;
            return sim::Reply::Silence();
        }

        // Inclusive of both limits: with min 20, max 30 and a draw of 0.5, the delay is 20 +
        // int(0.5 × 11) = 25 ms.
        int delay = plan_.delayMinMs + int(delayDraw * (plan_.delayMaxMs - plan_.delayMinMs + 1));
        // Starting a slow phase sets slowLeft_ to 2..11, and each later answer uses one up; a
        // slowLen of 0.35 makes this answer and the next 5 slow. slowLeft_ is the only state the
        // shaper keeps across requests.
        if (slowLeft_ > 0 || slowDraw < plan_.slowPhase) {
            // Every answer in the phase, the first included, gets a delay of 200..399 ms.
            slowLeft_ = slowLeft_ > 0 ? slowLeft_ - 1 : 2 + int(slowLen * 10);
            delay = 200 + int(slowDelay * 200);
        }
        // Optional hook fixing a request's delay; a negative result keeps the drawn one.
        if (plan_.delayOf) {
            const int d = plan_.delayOf(k, request);
            if (d >= 0)
                delay = d;
        }
        const int n = int(answer.size());
        // Late and too late exclude each other, and late is checked first.
        if (late) {
            // The whole answer within the horizon of its request, with room for its own time.
            delay += r.Int(0, int(DeviceLink::kHorizon * 1000) - delay - 100 - n);
            t.faults << "late";
            ++fired;
        } else if (tooLate) {
            // Replaces the delay with one 100..2000 ms past the horizon, which Classify reports as
            // beyond the contract.
            delay = r.Int(int(DeviceLink::kHorizon * 1000) + 100, int(DeviceLink::kHorizon * 1000) + 2000);
            t.faults << "too late";
            ++fired;
        }
        if (changed) {
            // Flips one bit of one byte; n is at least 1 here because empty answers returned
            // above.
            answer[r.Int(0, n - 1)] ^= char(1 << r.Int(0, 7));
            t.changed = true;
            t.faults << "changed";
            ++fired;
        }

        sim::Reply reply;
        // All pieces of the real answer share this tag, which Classify uses to find the answer's
        // bytes.
        const uint64_t mine = Tag(k, kAnswer);
        // A one-byte answer cannot be split and falls through to the cut test and then to a whole
        // answer.
        if ((split || wideGap) && n >= 2) {
            // Asks for 2..4 pieces but never more than n. Duplicate cut points merge, so fewer
            // pieces can result: with n = 6 and cuts {4, 2}, sorting gives pieces [0,2), [2,4) and
            // [4,6).
            const int pieces = std::min(n, r.Int(2, 4));
            std::vector<int> cuts;
            for (int i = 1; i < pieces; ++i)
                cuts.push_back(r.Int(1, n - 1));
            std::sort(cuts.begin(), cuts.end());
            cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
            // Only the first piece waits for the answer delay. Each later piece waits its own gap
            // after the one before: under the piece gap for split, and 25..300 ms for wide gap.
            int from = 0, gap = delay;
            for (size_t i = 0; i <= cuts.size(); ++i) {
                const int to = i < cuts.size() ? cuts[i] : n;
                reply.parts.push_back({gap, answer.mid(from, to - from), false, mine});
                // A stretch's delay counts from when the one before it was due.
                gap = wideGap ? r.Int(25, 300) : r.Int(0, int(DeviceLink::kPieceGap * 1000) - 1);
                from = to;
            }
            t.faults << (wideGap ? "wide gap" : "split");
            ++fired;
        } else if (cut && n >= 2) {
            // Sends only a strict prefix of 1..n-1 bytes.
            reply.parts.push_back({delay, answer.left(r.Int(1, n - 1)), false, mine});
            t.faults << "cut";
            ++fired;
            // A cut answer returns here, so it is never glued, copied or sent again.
            return reply;
        } else {
            reply.parts.push_back({delay, answer, false, mine});
        }
        // Glued bytes follow the answer with no delay, under their own glue tag.
        if (glue) {
            QByteArray extra = f.glueBytes;
            // Without fixed glue bytes from the faults, 1..min(3, n-1) random bytes are glued.
            if (extra.isEmpty()) {
                for (int i = r.Int(1, std::min(3, n - 1)); i > 0; --i)
                    extra += char(r.Int(0, 255));
            }
            reply.parts.push_back({0, extra, false, Tag(k, kGlue)});
            t.faults << "glue";
            ++fired;
        }
        // A copy follows right away as a second whole answer with its own tag; Classify checks
        // that it never completes inside another request's window.
        if (copy) {
            reply.parts.push_back({0, answer, false, Tag(k, kCopy)});
            t.faults << "copy";
            ++fired;
        }
        // A repeat of the answer after a gap of againGapMinMs..againGapMaxMs, tagged so Classify
        // treats it as a stretch of its own.
        if (again) {
            reply.parts.push_back({r.Int(f.againGapMinMs, f.againGapMaxMs), answer, true, Tag(k, kAgain)});
            t.faults << "again";
            ++fired;
        }
        return reply;
    }

private:
    // A reference: the Plan passed in must outlive the shaper.
    const Plan &plan_;
    const bool key_;
    // Slow answers still to come in the current slow phase; 0 when no phase is running.
    int slowLeft_ = 0;
};

// A device model whose answers go through the shaper.
template <class Model>
class Adversarial : public Model {
public:
    // Holds the shaper by reference; the Runner declares its shaper before the device, so the
    // shaper is built first.
    explicit Adversarial(Shaper &shaper) : shaper_(shaper) {}

protected:
    // Every answer the model would give passes through the shaper. The base Answer runs only when
    // the shaper calls it, so a lost request leaves the model untouched.
    sim::Reply Answer(const QByteArray &request) override
    {
        return shaper_.Handle(request, [&] { return Model::Answer(request); });
    }

private:
    Shaper &shaper_;
};

// A run that went on past its fake time, or spun without the clock moving.
struct Stuck : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// --- The run ----------------------------------------------------------------------------------

enum class What { Read, Store, KeyRead, KeyWrite, KeyCommand, SendP };

// One routine invocation.
struct Routine {
    What what = What::Read;
    QString name;
    int call = 0;
    // Half-open range of write indexes made by this invocation, [firstWrite, endWrite); the same
    // indexes address writes_, serial_.writes and shaper_.truth.
    int firstWrite = 0, endWrite = 0;
    double start = 0, end = 0;
    // The runner's accumulated machine time when the invocation began; Judge subtracts it to
    // measure the routine's own wait before its first request.
    double machineAtStart = 0;
    bool ok = false;
    QByteArray image;   // a read's image
    int got = -1;       // a key read's result
    int location = 0;   // a read's location, a store's row
    // Same, TempoIndex or BuzzerIndex; Judge applies it to the raw setting a request found and
    // compares the result with the routine's return value.
    int (*convert)(int) = nullptr; // a key read: the routine's result for a setting's value
};

int Same(int v)
{
    return v;
}
// Maps raw tempo values 46, 128 and 228 to 1, 2 and 3; any other value, such as 16, maps to 0.
int TempoIndex(int v)
{
    return v == 46 ? 1 : v == 128 ? 2 : v == 228 ? 3 : 0;
}
// Raw buzzer values 1 and 2 map to 0 and 1.
int BuzzerIndex(int v)
{
    return v - 1;
}

// One entry per request written, pushed by OnWrite at write time; Invoke fills timeout and span
// once the routine returns.
struct Write {
    int call = 0;
    double machine = 0; // machine time spent by the write
    double timeout = 0; // its attempt's time-out
    double span = 0;    // the longest its attempt may take after it
};

// Drives one planned run from start to verdict. The constructor wires the device model, serial
// line, machine delays and clock. Go runs the routines, then Classify, then Judge.
class Runner {
public:
    // Members are built in declaration order, so clock_ and shaper_ exist before serial_ and the
    // device use them. The write callback returns no scripted chunks, so everything received comes
    // from the device model or from injected noise.
    Runner(const Plan &plan, bool verbose)
        : plan_(plan), verbose_(verbose), clock_(plan.startTime), shaper_(plan, plan.device == DeviceKind::Key),
          serial_(clock_, [this](const QByteArray &) { OnWrite(); return QList<ScriptedSerial::Chunk>{}; }),
          machineRng_(plan.seed, kMachine), opsRng_(plan.seed, kOps), noiseRng_(plan.seed, kNoise)
    {
        // Only one of mpiModel_ and keyModel_ is set, as a non-owning typed view of the model
        // device_ owns.
        if (plan.device == DeviceKind::Mpi) {
            auto mpi = std::make_unique<Adversarial<sim::MpiModel>>(shaper_);
            FillMemory(*mpi);
            mpiModel_ = mpi.get();
            device_ = std::move(mpi);
        } else {
            auto key = std::make_unique<Adversarial<sim::KeyModel>>(shaper_);
            sim::Transmitter tx;
            // The transmitter starts with 1..4 channels; this draw comes from the ops stream, so
            // it shifts every later ops draw of a key run.
            tx.channels = uint8_t(opsRng_.Int(1, 4));
            key->SetTransmitter(tx);
            keyModel_ = key.get();
            device_ = std::move(key);
        }
        // Must come after the model is built and before the line uses it, so the first request
        // already sees the plan's timing modes.
        device_->SetOneAtATime(plan.oneAtATime);
        device_->SetAnswersAtOnce(plan.atOnce);
        serial_.SetDevice(*device_);
        serial_.SetRecording(true);
        serial_.SetSettings("19200,N,8,1");
        // Each hook both returns a delay and adds it to machine_ through Machine, so Judge can
        // subtract the time the machine took from each wait.
        ScriptedSerial::Machine m;
        // Without a hand-over maximum both hooks stay unset, and the serial line keeps its own
        // behaviour for them.
        if (plan.handOverMax > 0) {
            m.handOver = [this] { return Machine(machineRng_.Range(0, plan_.handOverMax)); };
            m.join = [this](double first, double together) {
                return together - first <= DeviceLink::kHandOver && machineRng_.Chance(plan_.joinChance);
            };
        }
        // Every hook calls Check first, so a run that keeps sleeping or reading stops at the
        // fake-time cap.
        m.lateWakeup = [this] {
            Check();
            return Machine(plan_.lateWakeupMax > 0 && machineRng_.Chance(0.3) ? machineRng_.Range(0, plan_.lateWakeupMax) : 0);
        };
        // Counts reads since the last write (OnWrite resets the count), so a loop reading forever
        // while the clock stands still is caught even below the time cap.
        m.inputCost = [this] {
            Check();
            // Only the exception ends such a loop, since no fake time passes.
            if (++spin_ > 2'000'000)
                throw Stuck("reads without end and no time passing");
            return Machine(plan_.inputCostMax > 0 ? machineRng_.Range(0, plan_.inputCostMax / 2) : 0);
        };
        serial_.SetMachine(m);
        // Oversleeping: each sleep may last up to oversleepMax longer, counted as machine time.
        clock_.oversleep = [this](double) {
            Check();
            return Machine(plan_.oversleepMax > 0 ? machineRng_.Range(0, plan_.oversleepMax) : 0);
        };
        // Generous: every request's longest wait and time-out, every question and every window.
        capSeconds_ = plan.exchanges * (DeviceLink::kLongestWait + 4.0) + 600;
    }

    // Any Stuck or other exception ends the run but still yields an outcome. Classify runs before
    // Judge because Judge reads the inContract and healthy flags that Classify sets.
    Outcome Go()
    {
        Outcome out;
        try {
            serial_.SetPortOpen(true);
            // A read count in the plan overrides the device choice and runs only the in-order
            // reads.
            if (plan_.readCount > 0)
                ReadInOrder();
            else if (plan_.device == DeviceKind::Mpi)
                MpiRun();
            else
                KeyRun();
        } catch (const Stuck &e) {
            out.failures << QString("hang: %1 (fake time %2 s)").arg(e.what()).arg(clock_.Elapsed(), 0, 'f', 3);
            failedAt_ = clock_.Elapsed();
        } catch (const std::exception &e) {
            out.failures << QString("exception: %1").arg(e.what());
            failedAt_ = clock_.Elapsed();
        }
        // The trace window starts 10 s before an exception. Without one, failedAt_ stays -1, and
        // Judge lowers failedFrom_ for each failure it records.
        failedFrom_ = failedAt_ - 10;
        out.fakeSeconds = clock_.Elapsed();
        out.requests = int(serial_.writes.size());
        out.routines = int(routines_.size());
        out.questions = questions_;
        // Counts that the verdict needs (requests, routines, questions) are set first.
        Classify(out);
        Judge(out);
        return out;
    }

private:
    // --- Machine, user, noise ---

    double Machine(double seconds)
    {
        // Adds to the machine time and passes the value through, so hooks can return it directly.
        machine_ += seconds;
        return seconds;
    }

    // Throws Stuck once fake time passes the cap computed in the constructor.
    void Check()
    {
        if (clock_.Elapsed() > capSeconds_)
            throw Stuck("past the run's fake-time cap");
    }

    void OnWrite()
    {
        // A write is progress, so the count of reads with no time passing starts over.
        spin_ = 0;
        // The write inherits the current call number and a snapshot of machine time; timeout and
        // span are zero until Invoke sets them.
        writes_.push_back({currentCall_, machine_, 0, 0});
    }

    // Noise on the line at some moment within `within` seconds from now.
    void MaybeNoise(double within)
    {
        // Injects bytes at a random moment within the window. Ordinary noise is 1..n-1 bytes, so
        // it is always shorter than the shortest answer (6 bytes for the memory interface, 2 for
        // the key). Big noise is n..n+8 bytes and is drawn only when ordinary noise is not.
        const Faults &f = plan_.faults;
        const int n = plan_.device == DeviceKind::Mpi ? 6 : 2;
        int count = 0;
        if (noiseRng_.Chance(f.noise))
            count = noiseRng_.Int(1, n - 1);
        else if (noiseRng_.Chance(f.bigNoise))
            count = noiseRng_.Int(n, n + 8);
        // The moment is drawn before the count is checked, so it is drawn whether or not noise
        // comes.
        const double at = noiseRng_.Range(0, within);
        if (count == 0)
            return;
        QByteArray bytes;
        for (int i = 0; i < count; ++i)
            bytes += char(noiseRng_.Int(0, 255));
        serial_.Inject(bytes, at, Tag(-1, kNoiseByte));
        ++noiseBursts_;
    }

    // Program work between routines: advances the clock by up to workMax of machine time, then
    // maybe puts noise on the line within the next 0.1 s.
    void Work()
    {
        clock_.Advance(Machine(opsRng_.Range(0, plan_.workMax)));
        MaybeNoise(0.1);
    }

    // "Retry ?": true for Yes (after the user's time to think).
    bool Ask()
    {
        // The question number keys the user's generator, so the answer to the n-th question
        // depends only on the seed and n. A No takes no time.
        ++questions_;
        Rng u(plan_.seed, kUser, uint64_t(questions_));
        if (u.Chance(plan_.noChance))
            return false;
        const double think = u.Range(plan_.thinkMin, plan_.thinkMax);
        MaybeNoise(think);
        clock_.Advance(think);
        return true;
    }

    // After a No the window is closed; the user may open it again within the horizon.
    void Reopen()
    {
        // The index is offset by 1000000 so reopen draws never share a generator with Ask's draws
        // for the same question number.
        Rng u(plan_.seed, kUser, uint64_t(1000000 + questions_));
        // Chance reopenChance gives a reopen within the horizon; otherwise it comes 0.1..2 s after
        // the horizon has passed.
        const double after = u.Chance(plan_.reopenChance) ? u.Range(0, DeviceLink::kHorizon) : DeviceLink::kHorizon + u.Range(0.1, 2.0);
        MaybeNoise(after);
        clock_.Advance(after);
        NewWindow();
    }

    // Gives the user a fresh protocol object on the same line, clock and port book, so only the
    // book carries state from one window to the next.
    void NewWindow()
    {
        // Both are destroyed before the new one is made, so at most one protocol object exists at
        // a time.
        mpi_.reset();
        key_.reset();
        if (plan_.device == DeviceKind::Mpi)
            mpi_ = std::make_unique<MpiProtocol>(serial_, clock_, &book_);
        else
            key_ = std::make_unique<KeyProtocol>(serial_, clock_, &book_);
    }

    // Counted in writes, and checked only between routines, so a run can end a little past the
    // planned number while a routine retries.
    bool Done() const { return int(serial_.writes.size()) >= plan_.exchanges; }

    // One routine invocation: `callKey` is what makes it one call with the invocations right
    // before it (the line's own rule: consecutive exchanges with the same key; empty: a call of
    // its own that also ends the one before).
    void Invoke(Routine r, const QByteArray &callKey, double timeout, double span, const std::function<void(Routine &)> &body)
    {
        // An empty key always starts a new call and clears lastKey_, so the next keyed invocation
        // starts a new call too. For example, LeggiLoc(5), its retry and LeggiLoc(6) are calls 1,
        // 1 and 2.
        if (callKey.isEmpty() || callKey != lastKey_)
            ++callCount_;
        // Also read by KeyRead to decide whether a setting may change before it.
        lastKey_ = callKey;
        currentCall_ = callCount_;
        r.call = callCount_;
        // The routine's writes are those made while body runs; OnWrite tags them with
        // currentCall_.
        r.firstWrite = int(serial_.writes.size());
        r.start = clock_.Elapsed();
        r.machineAtStart = machine_;
        // The body fills in the routine's result through a reference to the element just pushed;
        // the body itself adds no routines.
        routines_.push_back(r);
        body(routines_.back());
        // Looked up again after the body, since body has already written its results into this
        // element.
        Routine &done = routines_.back();
        done.endWrite = int(serial_.writes.size());
        done.end = clock_.Elapsed();
        // Only now are the timeout and longest span known for the writes the routine made;
        // Classify and Judge read them.
        for (int w = done.firstWrite; w < done.endWrite; ++w) {
            writes_[size_t(w)].timeout = timeout;
            writes_[size_t(w)].span = span;
        }
    }

    // Runs a routine until it succeeds or the user says No (then false).
    bool WithRetry(const Routine &r, const QByteArray &callKey, double timeout, double span,
                   const std::function<void(Routine &)> &body)
    {
        // `asked` counts Yes answers so far, so at most kMostQuestions + 1 invocations are made
        // before the run is declared stuck.
        for (int asked = 0;; ++asked) {
            Invoke(r, callKey, timeout, span, body);
            if (routines_.back().ok)
                return true;
            // A user says Yes a good many times, not forever.
            if (asked == kMostQuestions)
                throw Stuck(qPrintable(QString("%1 failed after %2 questions answered Yes").arg(r.name).arg(asked)));
            // A No ends the routine as failed; the caller then reopens the window.
            if (!Ask())
                return false;
        }
    }

    // --- The memory programming interface ---

    void FillMemory(sim::MpiModel &mpi)
    {
        // Three shared images, used only by the FewRepeated kind.
        std::vector<QByteArray> pool;
        for (int i = 0; i < 3; ++i)
            pool.push_back(RandomImage());
        // Fills every location from 1 to kLocations according to the plan's memory kind.
        for (int n = 1; n <= sim::MpiModel::kLocations; ++n) {
            switch (plan_.memory) {
            case MemoryKind::AllDifferent: mpi.SetLocation(n, RandomImage()); break;
            // About 85% of locations are empty images; the rest get random ones.
            case MemoryKind::MostlyEmpty: mpi.SetLocation(n, opsRng_.Chance(0.85) ? sim::MpiModel::EmptyImage() : RandomImage()); break;
            case MemoryKind::FewRepeated: mpi.SetLocation(n, pool[size_t(opsRng_.Int(0, 2))]); break;
            }
        }
    }

    // Random arguments for an image, drawn from the ops stream, so they shift later ops draws.
    QByteArray RandomImage()
    {
        return sim::MpiModel::Image(uint32_t(opsRng_.Next()), uint8_t(opsRng_.Int(0, 15)), uint16_t(opsRng_.Int(0, 65535)),
                                    uint8_t(opsRng_.Int(0, 255)));
    }

    // A request's longest span is taken as twice its time-out for both reads and stores (see Read
    // and MpiRun).
    static constexpr double kReadTimeout = 0.1, kStoreTimeout = 1.0;
    static constexpr int kMostQuestions = 20;

    // One read routine with retries. The call key is the location's read command, so retries of
    // the same location form one call.
    bool Read(int location)
    {
        Routine r;
        r.what = What::Read;
        r.name = QString("LeggiLoc(%1)").arg(location);
        r.location = location;
        // `location` is captured by reference; WithRetry runs the body before Read returns, so the
        // reference stays valid.
        return WithRetry(r, sim::MpiModel::ReadCommand(location), kReadTimeout, 2 * kReadTimeout, [&](Routine &x) {
            x.ok = mpi_->LeggiLoc(int16_t(location), x.image);
        });
    }

    // Reads locations 1..readCount in order and stops at the first No, without reopening.
    void ReadInOrder()
    {
        NewWindow();
        for (int i = 1; i <= plan_.readCount; ++i) {
            // No reopen: the run ends after a No.
            if (!Read(i))
                return;
        }
    }

    // Alternates read sweeps and saves until enough requests have been written; a No anywhere ends
    // the pass and the window is reopened.
    void MpiRun()
    {
        NewWindow();
        while (!Done()) {
            bool open = true;
            // About 60% of passes are sweeps of 5..60 consecutive locations.
            if (opsRng_.Chance(0.6)) {
                const int n = opsRng_.Int(5, 60);
                // The start is 1 half the time; otherwise it is a random first location that keeps
                // first + n - 1 within kLocations.
                const int first = opsRng_.Chance(0.5) ? 1 : opsRng_.Int(1, sim::MpiModel::kLocations - n + 1);
                for (int i = first; i < first + n && open && !Done(); ++i) {
                    Work();
                    open = Read(i);
                }
            } else {
                // A save: the changed rows, some of them with the same bytes.
                const int rows = opsRng_.Int(1, 20);
                // In shared saves, about 70% of rows carry the same code, channels 5 and counter
                // 77, so consecutive stores can send identical bytes to different rows.
                const bool shared = opsRng_.Chance(0.3);
                const uint32_t sharedCode = uint32_t(opsRng_.Next());
                for (int i = 0; i < rows && open && !Done(); ++i) {
                    Work();
                    const int row = opsRng_.Int(1, sim::MpiModel::kLocations);
                    const bool same = shared && opsRng_.Chance(0.7);
                    const uint32_t code = same ? sharedCode : uint32_t(opsRng_.Next());
                    const int channels = same ? 5 : opsRng_.Int(0, 15);
                    const int counter = same ? 77 : opsRng_.Int(0, 65535);
                    // Returns "X" when the given channel bit is set and " " otherwise, the form
                    // ScriviLoc takes for each channel.
                    const auto flag = [channels](int bit) { return channels & (1 << bit) ? QString("X") : QString(" "); };
                    const QByteArray command = "&MM" + MpiProtocol::Cod2Byte(code, channels & 1 ? -1 : 0, channels & 2 ? -1 : 0,
                                                                               channels & 4 ? -1 : 0, channels & 8 ? -1 : 0, counter);
                    // The call key is the command followed by the row as two big-endian bytes, so
                    // only consecutive stores of the same bytes to the same row form one call.
                    QByteArray key = command;
                    key += char(row >> 8);
                    key += char(row & 0xFF);
                    Routine r;
                    r.what = What::Store;
                    r.name = QString("ScriviLoc(%1)").arg(row);
                    r.location = row;
                    // A store's retries are one call, and Judge accepts the report of success if
                    // any request of that call was stored.
                    open = WithRetry(r, key, kStoreTimeout, 2 * kStoreTimeout, [&](Routine &x) {
                        x.ok = mpi_->ScriviLoc(int16_t(row), code, flag(0), flag(1), flag(2), flag(3), counter);
                    });
                }
            }
            // Reopen builds a new window, and the loop carries on until Done.
            if (!open)
                Reopen();
        }
    }

    // --- The programming key ---

    // A transaction waits while the elapsed time rounded to whole seconds is at most 1.
    static constexpr double kKeyTimeout = 1.0, kKeySpan = 2.5, kKeyCommandTimeout = 0.5, kPauseAfterP = 0.1;

    // One key read with retries. The call key is the request the protocol would send, so retries
    // of the same read are one call and a setting change can only fall before a call begins.
    bool KeyRead(const QString &name, uint8_t b1, uint8_t address, int (*convert)(int), const std::function<int16_t()> &call)
    {
        QByteArray request(3, '\0');
        request[0] = char(b1);
        // The channel-count read carries address 0 whatever address is passed.
        request[1] = char(b1 == KeyProtocol::kCmdNumCH ? 0 : address);
        // Between calls the transmitter's setting may change (never between a call's invocations).
        if (request != lastKey_ && opsRng_.Chance(0.1))
            ChangeSetting(address);
        Routine r;
        r.what = What::KeyRead;
        r.name = name;
        r.convert = convert;
        // -1 is the protocol's failure value; any other result counts as success.
        return WithRetry(r, request, kKeyTimeout, kKeySpan, [&](Routine &x) {
            x.got = call();
            x.ok = x.got != -1;
        });
    }

    // Changes what the key model will report at `address`: address 0 changes the channel count.
    // Other addresses get values from fixed ranges: 1..3 up to 0xAB, one of four raw tempo values
    // at 0xAF, and 1..2 otherwise.
    void ChangeSetting(uint8_t address)
    {
        // Address 0 is the channel count, held in the transmitter rather than in a setting.
        if (address == 0) {
            sim::Transmitter tx = keyModel_->GetTransmitter();
            tx.channels = uint8_t(opsRng_.Int(1, 4));
            keyModel_->SetTransmitter(tx);
            return;
        }
        static const uint8_t kTimes[] = {16, 46, 128, 228};
        uint8_t v = 1;
        // Values 1..3 for addresses up to 0xAB, the same range KeyWindow writes for channel modes.
        if (address <= 0xAB)
            v = uint8_t(opsRng_.Int(1, 3));
        else if (address == 0xAF)
            v = kTimes[opsRng_.Int(0, 3)];
        else
            v = uint8_t(opsRng_.Int(1, 2));
        keyModel_->SetSetting(address, v);
    }

    // One key write with retries; the call key is the full three-byte write request, so a repeat
    // of the same write is one call.
    bool KeyWrite(const QString &name, uint8_t address, uint8_t value, const std::function<bool()> &call)
    {
        QByteArray request(3, '\0');
        request[0] = char(KeyProtocol::kCmdWrite);
        request[1] = char(address);
        request[2] = char(value);
        Routine r;
        r.what = What::KeyWrite;
        r.name = name;
        return WithRetry(r, request, kKeyTimeout, kKeySpan, [&](Routine &x) { x.ok = call(); });
    }

    // Key on, off and P have no result to check: the routine always counts as ok, and it never
    // retries or asks.
    void KeyCommand(What what, const QString &name, double timeout, const std::function<void()> &call)
    {
        Routine r;
        r.what = what;
        r.name = name;
        // An empty call key makes each command a call of its own and ends the call before it.
        Invoke(r, {}, timeout, timeout, [&](Routine &x) {
            call();
            x.ok = true;
        });
    }

    // One window of the transmitter settings: switch on, load, maybe save, maybe switch off.
    // False after a No.
    bool KeyWindow()
    {
        // The order matters: on, a pause, P, another pause, then the reads. A No during any read
        // or write ends the window early.
        KeyCommand(What::KeyCommand, "KeyOn", kKeyCommandTimeout, [&] { key_->KeyOn(); });
        key_->Pausa(100);
        KeyCommand(What::SendP, "InviaP", kPauseAfterP, [&] { key_->InviaP(); });
        key_->Pausa(100);
        int channels = 0;
        if (!KeyRead("LeggiNumCH", KeyProtocol::kCmdNumCH, 0, Same, [&] { return key_->LeggiNumCH(); }))
            return false;
        // The channel-count read just succeeded, so its routine is the last one, and its result
        // sets how many channel modes are read and may be written.
        channels = routines_.back().got;
        for (int ch = 1; ch <= channels; ++ch) {
            Work();
            if (!KeyRead(QString("LeggiModoCH(%1)").arg(ch), KeyProtocol::kCmdRead, uint8_t(KeyProtocol::kAddrModeBase + ch), Same,
                         [&] { return key_->LeggiModoCH(int16_t(ch)); }))
                return false;
        }
        Work();
        if (!KeyRead("LeggiTempo", KeyProtocol::kCmdRead, KeyProtocol::kAddrTempo, TempoIndex, [&] { return key_->LeggiTempo(); }))
            return false;
        Work();
        if (!KeyRead("LeggiBuzzer", KeyProtocol::kCmdRead, KeyProtocol::kAddrBuzzer, BuzzerIndex, [&] { return key_->LeggiBuzzer(); }))
            return false;
        // LED 1 is read before LED 0.
        for (int led : {1, 0}) {
            Work();
            if (!KeyRead(QString("LeggiLed(%1)").arg(led), KeyProtocol::kCmdRead, uint8_t(KeyProtocol::kAddrLedBase + led), Same,
                         [&] { return key_->LeggiLed(int16_t(led)); }))
                return false;
        }
        // Half the windows save. Each channel's mode is written with chance 0.5, and then tempo,
        // buzzer and LED 0 are always written.
        if (opsRng_.Chance(0.5)) {
            for (int ch = 1; ch <= channels; ++ch) {
                if (!opsRng_.Chance(0.5))
                    continue;
                Work();
                const uint8_t v = uint8_t(opsRng_.Int(1, 3));
                if (!KeyWrite(QString("ScriviModoCH(%1, %2)").arg(ch).arg(v), uint8_t(KeyProtocol::kAddrModeBase + ch), v,
                              [&] { return key_->ScriviModoCH(int16_t(ch), v); }))
                    return false;
            }
            Work();
            const int tempo = opsRng_.Int(0, 3);
            if (!KeyWrite(QString("ScriviTempo(%1)").arg(tempo), KeyProtocol::kAddrTempo, KeyProtocol::TempoValue(tempo),
                          [&] { return key_->ScriviTempo(tempo); }))
                return false;
            Work();
            const int buzzer = opsRng_.Int(0, 1);
            if (!KeyWrite(QString("ScriviBuzzer(%1)").arg(buzzer), KeyProtocol::kAddrBuzzer, KeyProtocol::BuzzerValue(buzzer),
                          [&] { return key_->ScriviBuzzer(buzzer); }))
                return false;
            Work();
            const bool lit = opsRng_.Chance(0.5);
            // LED 0 is written as raw value 1 when lit and 2 when not.
            if (!KeyWrite(QString("ScriviLed(0, %1)").arg(lit), KeyProtocol::kAddrLedBase, lit ? 1 : 2,
                          [&] { return key_->ScriviLed(0, lit); }))
                return false;
        }
        // Half the windows end without switching the key off.
        if (opsRng_.Chance(0.5))
            KeyCommand(What::KeyCommand, "KeyOff", kKeyCommandTimeout, [&] { key_->KeyOff(); });
        return true;
    }

    // Repeats windows until enough requests are written, each time with a fresh protocol object.
    void KeyRun()
    {
        NewWindow();
        while (!Done()) {
            // After a No, the reopened window starts again from KeyOn.
            if (!KeyWindow()) {
                Reopen();
                continue;
            }
            // Work between windows, then a fresh protocol object for the next one.
            Work();
            NewWindow();
        }
    }

    // --- After the run ---

    // The single-precision time of day's step at `elapsed` on the run's clock.
    double ClockStep(double elapsed) const
    {
        // The time of day as a float, wrapped at 86400 s, as a single-precision clock would hold
        // it.
        const float t = float(std::fmod(plan_.startTime + elapsed, 86400.0));
        // The gap to the next float above it. For example, a time of day of 80000 s gives a step
        // of 1/128 s.
        return double(std::nextafter(t, 1e9f)) - double(t);
    }

    // Decides whether the run stayed inside the line's contract (out.inContract) and whether it
    // was healthy, from the arrival log, the times requests were in at the device and the shaper's
    // truth.
    void Classify(Outcome &out)
    {
        const std::vector<ScriptedSerial::Arrival> &log = serial_.Arrivals();
        const QList<double> &in = serial_.requestIn;
        const int requests = int(shaper_.truth.size());
        // Every breach clears inContract, but only the first 8 reasons are kept.
        const auto breach = [&out](const QString &why) {
            out.inContract = false;
            if (out.breaches.size() < 8)
                out.breaches << why;
        };
        // If the device framed a different number of requests than were written, request indexes
        // no longer line up with write indexes.
        if (requests != int(serial_.writes.size()) || in.size() != requests)
            breach(QString("the device framed %1 requests of %2 writes").arg(requests).arg(serial_.writes.size()));

        std::vector<double> deviceTimes;
        // Keyed by request and stretch kind: answer, split pieces and glue in one stretch, and a
        // repeat in another.
        std::map<std::pair<int, Origin>, std::vector<double>> stretches;
        // The last arrival time of each request's bytes; -1 while none has come.
        std::vector<double> lastOf(size_t(requests), -1);
        for (const ScriptedSerial::Arrival &a : log) {
            // The small allowance keeps floating-point rounding from counting as a breach.
            if (a.handedOver - a.onLine > DeviceLink::kHandOver + 1e-9)
                breach(QString("a byte handed over %1 ms after it came").arg((a.handedOver - a.onLine) * 1000, 0, 'f', 3));
            const int k = RequestOf(a.tag);
            // Noise and bytes of no known request are left out of every answer check.
            if (OriginOf(a.tag) == kNoiseByte || k < 0 || k >= requests)
                continue;
            deviceTimes.push_back(a.onLine);
            // The answer with what is glued to it is one stretch; a copy sent again is another.
            const Origin o = OriginOf(a.tag) == kAgain ? kAgain : kAnswer;
            stretches[{k, o}].push_back(a.onLine);
            lastOf[size_t(k)] = std::max(lastOf[size_t(k)], a.onLine);
        }
        // Sorted so the noise check can find the nearest device byte by binary search.
        std::sort(deviceTimes.begin(), deviceTimes.end());

        // Pieces of an answer within the piece gap of each other.
        for (const auto &[key, times] : stretches) {
            // Arrivals are logged in time order, so neighbours in a stretch are its consecutive
            // bytes; only the first gap that is too wide is reported per stretch.
            for (size_t i = 1; i < times.size(); ++i) {
                if (times[i] - times[i - 1] >= DeviceLink::kPieceGap) {
                    breach(QString("request %1: pieces %2 ms apart").arg(key.first).arg((times[i] - times[i - 1]) * 1000, 0, 'f', 1));
                    break;
                }
            }
        }
        // Every answer within the horizon of when the device could start on it.
        double previousEnd = -1;
        for (int k = 0; k < requests && k < in.size(); ++k) {
            // A one-at-a-time device cannot start request k before its last earlier answer ended,
            // so the horizon counts from the later of the two.
            const double start = plan_.oneAtATime ? std::max(in[k], previousEnd) : in[k];
            if (lastOf[size_t(k)] >= 0 && lastOf[size_t(k)] - start > DeviceLink::kHorizon)
                breach(QString("request %1: answered %2 s after the device could start on it").arg(k).arg(lastOf[size_t(k)] - start, 0, 'f', 3));
            // Unanswered requests leave lastOf at -1, which never raises previousEnd.
            previousEnd = std::max(previousEnd, lastOf[size_t(k)]);
            if (shaper_.truth[size_t(k)].changed)
                breach(QString("request %1: a byte of its answer changed").arg(k));
            // An answer comes whole or not at all: one cut short cannot be told from the start of
            // an answer whose rest follows.
            if (shaper_.truth[size_t(k)].faults.contains("cut"))
                breach(QString("request %1: its answer cut short").arg(k));
        }
        // Noise far from every answer, and never a whole answer's length.
        const int shortest = plan_.device == DeviceKind::Mpi ? 6 : 2;
        const double apart = DeviceLink::kPieceGap + DeviceLink::kHandOver;
        // Counts a run of noise bytes each within `apart` of the one before.
        int cluster = 0;
        double lastNoise = -1e9;
        for (const ScriptedSerial::Arrival &a : log) {
            if (OriginOf(a.tag) != kNoiseByte)
                continue;
            // The first device byte at or after onLine - apart; if it is also within onLine +
            // apart, the noise is too close to an answer.
            const auto near = std::lower_bound(deviceTimes.begin(), deviceTimes.end(), a.onLine - apart);
            if (near != deviceTimes.end() && *near <= a.onLine + apart)
                breach(QString("noise %1 ms from an answer").arg(std::fabs(*near - a.onLine) * 1000, 0, 'f', 2));
            // A gap of `apart` or more starts a new cluster at 1.
            cluster = a.onLine - lastNoise < apart ? cluster + 1 : 1;
            lastNoise = a.onLine;
            // Tests for equality, so each cluster is reported once, when it first reaches the
            // shortest answer's length.
            if (cluster == shortest)
                breach(QString("noise of %1 bytes").arg(shortest));
        }
        // A copy never makes a whole answer in the window of another request (its call's retries
        // included: an extra answer there is counted as one the call was owed): from when that
        // request is in at the device to when the next one is.
        std::map<std::tuple<int, int, Origin>, int> inWindow;
        // Counts, per copied or repeated request k and per window r it fell in, how many of its
        // bytes arrived; a breach fires when the count reaches k's whole answer length.
        for (const ScriptedSerial::Arrival &a : log) {
            const Origin o = OriginOf(a.tag);
            const int k = RequestOf(a.tag);
            if ((o != kCopy && o != kAgain) || k < 0 || k >= requests)
                continue;
            // r is the last request in at the device at or before this byte. With requests in at
            // 1.0, 2.0 and 3.0 s, a byte at 2.5 s falls in request 1's window.
            const int r = int(std::upper_bound(in.begin(), in.end(), a.onLine) - in.begin()) - 1;
            // Bytes falling in their own request's window are not counted.
            if (r >= 0 && r < int(writes_.size()) && k < int(writes_.size()) && r != k
                && ++inWindow[{k, r, o}] == shaper_.truth[size_t(k)].answerLength)
                breach(QString("a copy of request %1's answer whole in request %2's window").arg(k).arg(r));
        }

        // And every answer was whole within its time-out (less the hand-over and the time of
        // day's step, which the program's clock cannot tell apart).
        // Healthy: the device answers every request once, whole, within its time-out, and the
        // program reads it within the hand-over time (no late wake-up, oversleeping or slow read
        // beyond it).
        const double d = DeviceLink::kHandOver;
        // Healthy requires the contract held, no fault fired, no noise was injected, and every
        // machine delay maximum is within the hand-over time.
        out.healthy = out.inContract && shaper_.fired == 0 && noiseBursts_ == 0 && plan_.lateWakeupMax <= d
                      && plan_.oversleepMax <= d && plan_.inputCostMax <= d;
        for (int k = 0; out.healthy && k < requests && k < int(writes_.size()); ++k) {
            const Truth &t = shaper_.truth[size_t(k)];
            const double w = serial_.writeTimes[k];
            // A healthy answer must be whole by its write time plus its time-out, less the
            // hand-over and twice the clock step at that moment.
            const double limit = w + writes_[size_t(k)].timeout - DeviceLink::kHandOver - 2 * ClockStep(w);
            if (t.answerLength > 0 && (lastOf[size_t(k)] < 0 || lastOf[size_t(k)] > limit))
                out.healthy = false;
        }
        // Total time from each answered request's write to its last byte.
        for (int k = 0; k < requests && k < int(serial_.writeTimes.size()); ++k) {
            if (lastOf[size_t(k)] >= 0)
                out.lineSeconds += lastOf[size_t(k)] - serial_.writeTimes[k];
        }
        // Counts glued bytes the program only took after it had already written the next request.
        for (const ScriptedSerial::Arrival &a : log) {
            const int k = RequestOf(a.tag);
            if (OriginOf(a.tag) == kGlue && k + 1 < int(serial_.writeTimes.size()) && a.taken > serial_.writeTimes[k + 1])
                ++out.lateGlue;
        }
    }

    // Checks each routine's result against the shaper's truth and the device model's state, checks
    // every wait before a request, and builds the timeline around the failures.
    void Judge(Outcome &out)
    {
        const std::vector<Truth> &truth = shaper_.truth;
        std::map<int, std::vector<int>> writesOf; // call -> its writes
        for (int w = 0; w < int(writes_.size()); ++w)
            writesOf[writes_[size_t(w)].call].push_back(w);
        // True if any request of the call reached the device, was handled and meets `also`.
        const auto processed = [&](int call, const std::function<bool(const Truth &)> &also) {
            for (int w : writesOf[call]) {
                if (w < int(truth.size()) && truth[size_t(w)].processed && also(truth[size_t(w)]))
                    return true;
            }
            return false;
        };
        // Every wrong value is counted. Its message is recorded only when the run stayed in
        // contract and fewer than 6 failures exist, so wrong values beyond the contract are
        // counted without failing the run.
        const auto wrong = [&](const Routine &r, const QString &what) {
            ++out.wrongValues;
            if (out.inContract && out.failures.size() < 6) {
                out.failures << QString("%1 (call %2, requests %3..%4, %5 s to %6 s): %7")
                                    .arg(r.name)
                                    .arg(r.call)
                                    .arg(r.firstWrite)
                                    .arg(r.endWrite - 1)
                                    .arg(r.start, 0, 'f', 4)
                                    .arg(r.end, 0, 'f', 4)
                                    .arg(what);
                failedAt_ = std::max(failedAt_, r.end);
                failedFrom_ = std::min(failedFrom_, r.start);
            }
        };
        // Repeats, but for those after an attempt whose wait the clock's midnight ended, as the
        // waits' own rule ends it.
        const auto acrossMidnight = [&](int w) {
            const double from = plan_.startTime + serial_.writeTimes[w];
            // The attempt's wait counts as crossing midnight when its time-out plus half a second
            // reaches the next day. For example, a write at 86399.8 s with a 1.0 s time-out ends
            // its wait at 86401.3 s, in the next day, so the repeat after it is not counted.
            return std::floor(from / 86400.0) != std::floor((from + writes_[size_t(w)].timeout + 0.5) / 86400.0);
        };
        // Each write after a routine's first is a repeat; the sum is only used to fail a healthy
        // run.
        int retries = 0;
        for (const Routine &r : routines_) {
            // A repeat is not counted when the attempt before it ended its wait at midnight.
            for (int w = r.firstWrite + 1; w < r.endWrite; ++w)
                retries += acrossMidnight(w - 1) ? 0 : 1;
            // Failed routines and key commands return no value to check.
            if (!r.ok || r.what == What::KeyCommand || r.what == What::SendP)
                continue;
            ++out.values;
            switch (r.what) {
            case What::Read: {
                // Compared with what the model holds at the end of the run, not at the time of the
                // read.
                const QByteArray image = mpiModel_->Location(r.location);
                if (r.image != image)
                    wrong(r, QString("image %1, the memory holds %2").arg(Hex(r.image), Hex(image)));
                break;
            }
            case What::Store:
                // A store is correct if at least one request of its call was handled and not
                // refused.
                if (!processed(r.call, [](const Truth &t) { return !t.refused; }))
                    wrong(r, "reported stored, and no request of its call was stored");
                break;
            case What::KeyRead:
                // The read is correct if some request of its call found a setting that converts to
                // the value returned; on failure, each request's found setting is listed, "-" for
                // those never handled.
                if (!processed(r.call, [&](const Truth &t) { return t.setting >= 0 && r.convert(t.setting) == r.got; })) {
                    QStringList found;
                    for (int w : writesOf[r.call])
                        found << (truth[size_t(w)].processed ? QString::number(truth[size_t(w)].setting) : QString("-"));
                    wrong(r, QString("returned %1; its requests found %2").arg(r.got).arg(found.join(' ')));
                }
                break;
            case What::KeyWrite:
                // A write is correct if any request of its call reached the transmitter.
                if (!processed(r.call, [](const Truth &) { return true; }))
                    wrong(r, "reported written, and no request of its call reached the transmitter");
                break;
            default: break;
            }
        }

        // Waits before requests: from the routine's start to its first request, and from the
        // end of an attempt (its request and its longest time) to the next; less what the machine
        // added meanwhile.
        const auto waitFail = [&](const Routine &r, const QString &what) {
            out.failures << QString("%1 (call %2, %3 s): %4").arg(r.name).arg(r.call).arg(r.start, 0, 'f', 4).arg(what);
            failedAt_ = std::max(failedAt_, r.end);
            failedFrom_ = std::min(failedFrom_, r.start);
        };
        // A healthy routine's first request must come within the piece gap plus the hand-over.
        const double healthyWait = DeviceLink::kPieceGap + DeviceLink::kHandOver;
        for (const Routine &r : routines_) {
            for (int w = r.firstWrite; w < r.endWrite; ++w) {
                const bool first = w == r.firstWrite;
                // A retry's wait counts from the end of the previous attempt's longest span, not
                // from its write.
                const double from = first ? r.start : serial_.writeTimes[w - 1] + writes_[size_t(w - 1)].span;
                // Machine time spent since that point is not the routine's own waiting, so it is
                // subtracted.
                const double machine = writes_[size_t(w)].machine - (first ? r.machineAtStart : writes_[size_t(w - 1)].machine);
                const double wait = serial_.writeTimes[w] - from - machine;
                out.longestWait = std::max(out.longestWait, wait);
                // The extra 1e-6 keeps rounding from tipping a wait exactly at kLongestWait into a
                // failure; no more than 8 failures are recorded.
                if (wait > DeviceLink::kLongestWait + 1e-6 && out.failures.size() < 8)
                    waitFail(r, QString("request %1 waited %2 s").arg(w).arg(wait, 0, 'f', 4));
                else if (out.healthy && first && wait > healthyWait && out.failures.size() < 8)
                    waitFail(r, QString("healthy, and request %1 waited %2 s").arg(w).arg(wait, 0, 'f', 4));
            }
        }
        // A healthy run must need no repeats and no questions at all.
        if (out.healthy && (retries > 0 || questions_ > 0))
            out.failures << QString("healthy, and %1 requests repeated, %2 questions").arg(retries).arg(questions_);
        // Verbose output shows everything. Otherwise the trace spans from 0.5 s before the
        // earliest failure to 0.1 s after the latest, keeping the last 60 lines.
        out.trace = Timeline(verbose_ ? -1e9 : std::min(failedFrom_, failedAt_) - 0.5, verbose_ ? 1e9 : failedAt_ + 0.1,
                             verbose_ ? 1000000 : 60);
    }

    // The requests and what came in, in time order, between `from` and `to`; at most `most` lines,
    // the last ones.
    QString Timeline(double from, double to, int most) const
    {
        // Without a failure time, and not verbose, there is no timeline.
        if (failedAt_ < 0 && !verbose_)
            return {};
        // One printed line, with the time it is sorted on.
        struct Line {
            double t;
            QString text;
        };
        std::vector<Line> lines;
        for (int w = 0; w < int(serial_.writes.size()); ++w) {
            const double t = serial_.writeTimes[w];
            if (t < from || t > to)
                continue;
            const Truth *truth = w < int(shaper_.truth.size()) ? &shaper_.truth[size_t(w)] : nullptr;
            lines.push_back({t, QString("%1  request %2 (call %3): %4%5%6")
                                    .arg(t, 10, 'f', 4)
                                    .arg(w)
                                    .arg(writes_[size_t(w)].call)
                                    .arg(Hex(serial_.writes[w]))
                                    .arg(truth && !truth->faults.isEmpty() ? "  [" + truth->faults.join(", ") + "]" : QString())
                                    .arg(truth && truth->setting >= 0 ? QString("  setting %1").arg(truth->setting) : QString())});
        }
        const std::vector<ScriptedSerial::Arrival> &log = serial_.Arrivals();
        // Groups consecutive arrivals that share a tag and were taken at the same moment, so bytes
        // read together appear as one line.
        for (size_t i = 0; i < log.size();) {
            size_t j = i;
            while (j + 1 < log.size() && log[j + 1].tag == log[i].tag && log[j + 1].taken == log[i].taken)
                ++j;
            if (log[i].onLine >= from && log[i].onLine <= to) {
                QByteArray bytes;
                for (size_t b = i; b <= j; ++b)
                    bytes += log[b].byte;
                const Origin o = OriginOf(log[i].tag);
                // Anything that is not an answer, glue, copy or repeat is printed as noise.
                const char *kind = o == kAnswer ? "answer" : o == kGlue ? "glued" : o == kCopy ? "copy" : o == kAgain ? "again" : "noise";
                lines.push_back({log[i].onLine, QString("%1  in %2 of %3 (%4..%5 on the line, read at %6): %7")
                                                    .arg(log[i].onLine, 10, 'f', 4)
                                                    .arg(kind)
                                                    .arg(RequestOf(log[i].tag))
                                                    .arg(log[i].onLine, 0, 'f', 4)
                                                    .arg(log[j].onLine, 0, 'f', 4)
                                                    .arg(log[i].taken, 0, 'f', 4)
                                                    .arg(Hex(bytes))});
            }
            i = j + 1;
        }
        // A stable sort keeps a request's line before arrivals at the same moment, since requests
        // were added first.
        std::stable_sort(lines.begin(), lines.end(), [](const Line &a, const Line &b) { return a.t < b.t; });
        QStringList text;
        // When there are more lines than `most`, only the last `most` are kept.
        for (size_t i = lines.size() > size_t(most) ? lines.size() - size_t(most) : 0; i < lines.size(); ++i)
            text << lines[i].text;
        return text.join('\n');
    }

    const Plan &plan_;
    const bool verbose_;
    FakeClock clock_;
    Shaper shaper_;
    // Owns the device model; mpiModel_ and keyModel_ point into it.
    std::unique_ptr<sim::DeviceModel> device_;
    sim::MpiModel *mpiModel_ = nullptr;
    sim::KeyModel *keyModel_ = nullptr;
    ScriptedSerial serial_;
    // Kept across windows and handed to each new protocol object.
    PortBook book_;
    std::unique_ptr<MpiProtocol> mpi_;
    std::unique_ptr<KeyProtocol> key_;
    // Separate streams for machine delays, the user's operations and noise, so draws in one never
    // shift the others.
    Rng machineRng_, opsRng_, noiseRng_;
    double machine_ = 0;
    double capSeconds_ = 0;
    // Reads since the last write; reset by OnWrite.
    long spin_ = 0;
    int questions_ = 0;
    int noiseBursts_ = 0;
    int callCount_ = 0;
    int currentCall_ = 0;
    // Call key of the last invocation; empty after a key command.
    QByteArray lastKey_;
    std::vector<Write> writes_;
    std::vector<Routine> routines_;
    // Latest fake time at which a failure was seen; -1 means none, which also turns off the
    // timeline unless verbose.
    double failedAt_ = -1;
    double failedFrom_ = 1e18;
};

} // namespace

// Builds a Runner for the plan and returns the outcome of a single run; the plan must outlive the
// call.
Outcome Run(const Plan &plan, bool verbose)
{
    Runner runner(plan, verbose);
    return runner.Go();
}

// Formats the outcome as a multi-line report: verdict, plan, breaches, failures, counts, an
// indented timeline, and a command line that replays the same seed.
QString Outcome::Report(const Plan &plan) const
{
    QString s = QString("adversary generator %1, seed %2: %3%4\n  plan: %5\n")
                    .arg(kGeneratorVersion)
                    .arg(plan.seed)
                    .arg(inContract ? "in contract" : "beyond contract")
                    .arg(healthy ? ", healthy" : "")
                    .arg(plan.Describe());
    if (!breaches.isEmpty())
        s += "  beyond: " + breaches.join("; ") + "\n";
    for (const QString &f : failures)
        s += "  FAILED " + f + "\n";
    s += QString("  %1 requests, %2 routines, %3 questions, %4 values (%5 wrong), %6 s of fake time, longest wait %7 s\n")
             .arg(requests)
             .arg(routines)
             .arg(questions)
             .arg(values)
             .arg(wrongValues)
             .arg(fakeSeconds, 0, 'f', 3)
             .arg(longestWait, 0, 'f', 4);
    if (!trace.isEmpty())
        s += "  timeline (fake seconds since the start):\n    " + QString(trace).replace("\n", "\n    ") + "\n";
    // Setting the seed in the environment replays this exact run, since every draw depends only on
    // the seed.
    s += QString("  replay: VID_ADVERSARY_SEED=%1 build/tests/test_adversary\n").arg(plan.seed);
    return s;
}

} // namespace adv
