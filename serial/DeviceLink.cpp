#include "serial/DeviceLink.h"

#include "serial/Attribution.h"
#include "serial/Clock.h"
#include "serial/SerialControl.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <optional>
#include <vector>

using attribution::Event;

namespace {

// A turn of a silent wait blocks at most this long, so that a clock jumping back at midnight is
// seen soon.
constexpr int kMaxTurnMs = 50;
// While an answer may be coming the line looks at least this often, so that the look before an
// answer's first byte is close to it (an answer is known to be whole when all of it came within
// less than P of that look).
constexpr double kAnswerTurn = 0.004;
// How long past an attempt's time-out a reply that came in time may wait to be judged.
constexpr double kJudgeMore = 0.5;
// A device's clock may run a little fast: a character takes at least this share of its nominal
// time on the line.
constexpr double kFastLine = 0.95;

// Milliseconds that one turn blocks for `seconds` still to wait: at least one, so that no turn
// spins, and at most kMaxTurnMs.
int TurnMs(double seconds)
{
    const double ms = std::ceil(seconds * 1000.0);
    return int(std::clamp(ms, 1.0, double(kMaxTurnMs)));
}

std::atomic<uint64_t> nextLine{1};

// The stop test of one attempt's wait, by its rule.
class AttemptTime {
public:
    AttemptTime(IClock &clock, const ReplyWait &wait)
        : clock_(clock), wait_(wait), t0_(clock.TimeOfDay()), deadline_(static_cast<float>(t0_ + wait.seconds))
    {
    }

    // Whether the time is up, tested before each turn; the deadline rule reads the clock for
    // the time-out test and again for the midnight test.
    bool Up()
    {
        switch (wait_.rule) {
        case WaitRule::Deadline: {
            const float now = clock_.TimeOfDay();
            left_ = static_cast<double>(deadline_) - now;
            if (now > deadline_)
                return true;
            return clock_.TimeOfDay() < t0_;
        }
        case WaitRule::AbsElapsed:
            return raw_ > wait_.seconds;
        case WaitRule::RoundedElapsed:
            return RoundHalfEven(raw_) > wait_.seconds;
        }
        return true;
    }

    // After each read of the input: the rules that measure the elapsed time take it now.
    void AfterRead()
    {
        if (wait_.rule != WaitRule::Deadline)
            raw_ = std::fabs(static_cast<double>(clock_.TimeOfDay()) - t0_);
    }

    // Seconds until the rule stops the wait, for how long a turn may block.
    double Left() const
    {
        double left = 0;
        switch (wait_.rule) {
        case WaitRule::Deadline: left = left_; break;
        case WaitRule::AbsElapsed: left = wait_.seconds - raw_; break;
        case WaitRule::RoundedElapsed: left = wait_.seconds + 0.5 - raw_; break; // the rounded value passes half a second later
        }
        return std::max(0.0, left);
    }

private:
    IClock &clock_;
    const ReplyWait &wait_;
    const float t0_;
    const float deadline_;
    double left_ = 0;
    double raw_ = 0;
};

// What one call still owes.
struct Debt {
    uint64_t call = 0;
    ReplyWait shape;
    std::optional<QByteArray> value;
    // Its attempts that may still be answered: number and when the request went out, the
    // youngest `owed` of them (which of its attempts an answer was for is not known, so the
    // ones remembered longest are kept).
    std::deque<std::pair<uint64_t, double>> attempts;
    int owed = 0;
    // An answer equal to its own went to an older call while it was asked: whether that was the
    // older call's or its own cannot be told, and nor whether it still owes one.
    bool gaveAwayEqual = false;

    void Trim()
    {
        owed = std::max(owed, 0);
        while (int(attempts.size()) > owed)
            attempts.pop_front();
        owed = int(attempts.size());
    }
    double Youngest() const { return attempts.empty() ? -1e300 : attempts.back().second; }
    double Oldest() const { return attempts.empty() ? -1e300 : attempts.front().second; }
};

// Whether answers of `d` could be taken for answers to a request that waits as `w`.
bool Conflicts(const Debt &d, const ReplyWait &w)
{
    return d.shape.lead < 0 || w.lead < 0 || d.shape.lead == w.lead || d.shape.count != w.count;
}

attribution::Owing OwingOf(const Debt &d)
{
    attribution::Owing o;
    o.call = d.call;
    o.count = d.shape.count;
    o.value = d.value;
    o.failure = d.shape.failure;
    o.only = d.shape.only;
    o.lead = d.shape.lead;
    o.owed = d.owed;
    o.alike = d.shape.alike;
    return o;
}

} // namespace

struct PortBook::Port {
    std::vector<Debt> debts; // calls that owe answers, oldest first, and the call being asked
    QByteArray key;          // the current call's key
    uint64_t call = 0;       // and its number (0: none)
    uint64_t nextCall = 1;
    uint64_t nextAttempt = 1;
    attribution::Stream stream; // what came and is not placed yet
    double lastAnswer = -1e300; // when a whole answer last came
    double waitingSince = -1;   // when the line began to wait before a request (-1: it wrote one since)
    double tailUntil = -1;      // an identification text may go on: until the line is quiet, at most until then
    // Learnt by one line (one window's opening of the port) and forgotten by the next.
    uint64_t learntBy = 0;
    bool atOnce = false;   // the device has answered faster than the line carries
    bool judgedLast = false; // what came last was placed only once the line was quiet
    bool doubt = false;      // whether other calls are still owed answers cannot be told
    double lateness = 0;   // the longest a late answer has come after its request

    Debt *Find(uint64_t c)
    {
        for (Debt &d : debts) {
            if (d.call == c)
                return &d;
        }
        return nullptr;
    }

    // When what `d` owes is forgotten: H after its youngest request and after the last answer
    // that came (while answers keep coming, a device serving one request at a time may not
    // have started on it yet; answers alike do not tell whose they are, so any answer counts).
    double ForgetAt(const Debt &d) const { return std::max(d.Youngest(), lastAnswer) + DeviceLink::kHorizon; }

    void Forget(double now)
    {
        // Bytes not placed yet may have come long before they were read: while they wait, what
        // they may pay is kept as it was when they could have come.
        for (const attribution::Look &l : stream.looks) {
            if (!l.bytes.isEmpty()) {
                now = std::min(now, stream.before - DeviceLink::kHandOver);
                break;
            }
        }
        for (Debt &d : debts) {
            if (now >= ForgetAt(d))
                d.attempts.clear();
            d.Trim();
        }
        debts.erase(std::remove_if(debts.begin(), debts.end(), [&](const Debt &d) { return d.owed == 0 && d.call != call; }),
                    debts.end());
    }
};

PortBook::PortBook() = default;
PortBook::~PortBook() = default;

PortBook::Port &PortBook::Of(int16_t port)
{
    std::unique_ptr<Port> &p = ports_[port];
    if (!p)
        p = std::make_unique<Port>();
    return *p;
}

DeviceLink::DeviceLink(ISerialControl &serial, IClock &clock, PortBook *book)
    : serial_(serial), clock_(clock), ownBook_(book ? nullptr : std::make_unique<PortBook>()),
      book_(book ? *book : *ownBook_), id_(nextLine++)
{
}

DeviceLink::~DeviceLink() = default;

double DeviceLink::ByteSeconds() const
{
    return CharacterSeconds(serial_.Settings());
}

PortBook::Port &DeviceLink::Port()
{
    PortBook::Port &p = book_.Of(serial_.CommPort());
    if (p.learntBy != id_) {
        p.learntBy = id_;
        p.atOnce = false;
        p.lateness = 0;
    }
    return p;
}

attribution::Framing DeviceLink::Framing(const PortBook::Port &p) const
{
    // Bytes glued to an answer follow it at the device's pace: a character time and a half at
    // the line's speed, at once on a device that answers at once.
    return {p.atOnce ? 0.0 : 1.5 * ByteSeconds(), kHandOver, kPieceGap, kHorizon};
}

void DeviceLink::Look(PortBook::Port &p)
{
    const double start = clock_.Monotonic();
    const QByteArray bytes = serial_.Input();
    p.stream.looks.push_back({start, clock_.Monotonic(), bytes});
    if (gotSince_ >= 0)
        gotSince_ += bytes.size();
}

double DeviceLink::LastByteAt(const PortBook::Port &p) const
{
    for (auto it = p.stream.looks.rbegin(); it != p.stream.looks.rend(); ++it) {
        if (!it->bytes.isEmpty())
            return it->at;
    }
    return -1e300;
}

std::optional<QByteArray> DeviceLink::Place(PortBook::Port &p, uint64_t asking, bool collecting, bool *judgeWhenQuiet)
{
    std::vector<attribution::Owing> owing;
    for (const Debt &d : p.debts)
        owing.push_back(OwingOf(d));
    const attribution::Verdict v = attribution::Attribute(p.stream, owing, asking, Framing(p));
    p.stream = v.rest;
    if (judgeWhenQuiet)
        *judgeWhenQuiet = v.judgeWhenQuiet;
    std::optional<QByteArray> reply;
    Debt *mine = p.Find(asking);
    if (mine && v.unknowAnswer)
        mine->value.reset();
    p.doubt = p.doubt || v.doubt;
    for (const attribution::Placed &pl : v.placed) {
        if (pl.event == Event::Drop) {
            dropped_ += pl.bytes;
            p.judgedLast = true;
            continue;
        }
        Debt *d = p.Find(pl.call);
        if (!d)
            continue;
        if (pl.counted)
            --d->owed;
        p.lastAnswer = std::max(p.lastAnswer, pl.at);
        p.judgedLast = pl.judged;
        if (pl.event == Event::Reply) {
            const attribution::Owing o = OwingOf(*d);
            if (!d->value && d->shape.alike && !attribution::IsFailure(o, pl.bytes) && !(collecting && !v.tooLong.isEmpty()))
                d->value = pl.bytes;
            reply = pl.bytes;
        } else {
            p.lateness = std::min(kHorizon, std::max(p.lateness, pl.at - d->Oldest()));
            if (mine && d != mine)
                gaveAway_.push_back(pl.bytes);
        }
        d->Trim();
    }
    // The reply's look got more than whole answers: the reply is too long (the request's own
    // look; answers that were in before it are taken one by one).
    if (reply && collecting && !v.tooLong.isEmpty())
        return v.tooLong;
    return reply;
}

void DeviceLink::Pause(double seconds)
{
    if (!serial_.PortOpen()) {
        PauseFor(clock_, seconds);
        return;
    }
    PortBook::Port &p = Port();
    PauseFor(clock_, seconds, [&](double block) {
        serial_.WaitForInput(TurnMs(std::min(block, kAnswerTurn)));
        Look(p);
        Place(p, 0, false, nullptr);
    });
}

void DeviceLink::Send(const QByteArray &request)
{
    PortBook::Port &p = Port();
    p.key.clear();
    p.call = 0;
    serial_.Output(request);
}

QByteArray DeviceLink::Exchange(const QByteArray &request, const ReplyWait &wait, const QByteArray &call)
{
    PortBook::Port &p = Port();
    if (!wait.examined || wait.length != AnswerLength::Exact)
        return Unowed(p, request, wait);

    const QByteArray key = call.isEmpty() ? request : call;
    const bool sameCall = p.call != 0 && key == p.key;
    if (!sameCall) {
        p.key = key;
        p.call = p.nextCall++;
        p.debts.push_back(Debt{p.call, wait, std::nullopt, {}, 0, false});
    }
    gaveAway_.clear();
    if (std::optional<QByteArray> early = Settle(p, wait, sameCall))
        return *early;
    dropped_.clear();

    const double tw = clock_.Monotonic();
    Debt *mine = p.Find(p.call);
    const bool firstOfItsCall = mine->owed == 0;
    mine->attempts.emplace_back(p.nextAttempt++, tw);
    ++mine->owed;
    p.stream.requestAt = tw;
    p.waitingSince = -1;
    serial_.Output(request);
    gotSince_ = 0;
    QByteArray reply = Collect(p, wait);
    gotSince_ = -1;

    mine = p.Find(p.call);
    // Answers went to older calls and none came for this one: whether one of them was its own
    // cannot be told, so the line lets the device fall quiet before it asks again.
    if (!gaveAway_.empty() && reply.size() != wait.count)
        p.doubt = true;
    if (mine->value) {
        for (const QByteArray &g : gaveAway_) {
            if (g == *mine->value)
                mine->gaveAwayEqual = true;
        }
    }
    // A whole answer before the line could have carried the request and the answer: the device
    // answers at once (learnt from the first answer of a call, which no earlier attempt owes).
    const double lineTime = (request.size() + wait.count) * ByteSeconds() * kFastLine;
    if (firstOfItsCall && reply.size() == wait.count && p.stream.prevEnd < tw + lineTime)
        p.atOnce = true;
    if (wait.quietAfter && reply.size() >= wait.count)
        reply += ReadUntilQuiet(p);
    p.Forget(clock_.Monotonic());
    return reply;
}

std::optional<QByteArray> DeviceLink::Settle(PortBook::Port &p, const ReplyWait &wait, bool sameCall)
{
    const attribution::Framing f = Framing(p);
    Look(p);
    // The waits before one request add up to H at most, also over attempts that took an answer
    // already in and wrote nothing.
    if (p.waitingSince < 0)
        p.waitingSince = clock_.Monotonic();
    const double giveUp = p.waitingSince + kHorizon;
    for (;;) {
        bool judge = false;
        std::optional<QByteArray> reply = Place(p, sameCall ? p.call : 0, false, &judge);
        if (reply)
            return reply; // a whole answer to an earlier attempt of this call: the attempt's reply
        const double now = clock_.Monotonic();
        p.Forget(now);
        double until = now;
        const double lastByte = LastByteAt(p);
        if (lastByte > -1e299)
            until = std::max(until, lastByte + f.pieceGap + f.handOver); // what came is judged once the line is quiet
        else if (p.tailUntil >= 0)
            until = std::max(until, std::min(p.tailUntil, p.stream.prevEnd + f.pieceGap + f.handOver));
        // In doubt whether answers are still owed: the device is let fall quiet until they are
        // paid or forgotten, and is asked again on a clean line.
        bool owedByOthers = false;
        for (const Debt &d : p.debts) {
            if (d.call != p.call && d.owed > 0) {
                owedByOthers = true;
                if (p.doubt)
                    until = std::max(until, p.ForgetAt(d));
            }
        }
        p.doubt = p.doubt && owedByOthers;
        if (!sameCall) {
            for (const Debt &d : p.debts) {
                if (d.call == p.call || d.owed == 0 || !Conflicts(d, wait))
                    continue;
                // Answers that nothing tells apart from this request's, or an answer that may
                // or may not have been given away: waited for until they come or are forgotten.
                if (!d.value || d.shape.only || d.shape.count != wait.count || d.gaveAwayEqual)
                    until = std::max(until, p.ForgetAt(d));
                else if (p.lateness > 0)
                    until = std::max(until, std::min(p.ForgetAt(d), d.Youngest() + p.lateness + f.pieceGap));
            }
        }
        if (lastByte <= -1e299) {
            // Nothing unplaced: the line must be known to be between answers before the request,
            // after bytes thrown away a quiet P, and on a device that answers at once the glue
            // of the last answer (on one at the line's speed, that look comes while the request
            // crosses the line).
            if (!p.stream.prevWasAnswer)
                until = std::max(until, std::min(p.stream.prevEnd + f.pieceGap + f.handOver, now + f.pieceGap + f.handOver));
            else if (p.atOnce || p.judgedLast)
                until = std::max(until, p.stream.prevEnd + f.glue + f.handOver);
        }
        if ((now >= until && !judge) || now >= giveUp)
            break;
        if (now >= until)
            until = now + f.handOver;
        WaitUntil(std::min(until, giveUp));
        Look(p);
    }
    p.tailUntil = -1;
    return std::nullopt;
}

void DeviceLink::WaitUntil(double until)
{
    const double left = until - clock_.Monotonic();
    if (left <= 0)
        return;
    if (left < 0.002)
        clock_.Sleep(left);
    else
        serial_.WaitForInput(TurnMs(std::min(left, kAnswerTurn)));
}

QByteArray DeviceLink::Collect(PortBook::Port &p, const ReplyWait &wait)
{
    const attribution::Framing f = Framing(p);
    AttemptTime time(clock_, wait);
    // A look that shows nothing is glued to the last answer: while the request still crosses
    // the line, no answer to it can be in yet.
    const double glueLook = p.stream.prevWasAnswer ? p.stream.prevEnd + f.glue + f.handOver : -1e300;
    double upAt = -1;
    for (;;) {
        bool judge = false;
        if (std::optional<QByteArray> reply = Place(p, p.call, true, &judge))
            return *reply;
        // As many bytes as an answer came since the request and were thrown away: the attempt
        // fails on them, as its wait would have stopped.
        if (std::min<qsizetype>(dropped_.size(), gotSince_) >= wait.count)
            return dropped_.size() == wait.count ? QByteArray() : dropped_;
        const double now = clock_.Monotonic();
        const double lastByte = LastByteAt(p);
        const bool up = time.Up();
        if (up && upAt < 0)
            upAt = now;
        // A reply still to be judged when the time is up is judged, for a while at most.
        if (up && !(judge && lastByte > -1e299 && now < upAt + kJudgeMore)) {
            QByteArray got;
            for (const attribution::Look &l : p.stream.looks)
                got += l.bytes;
            return got;
        }
        const double lastLook = p.stream.looks.empty() ? p.stream.before : p.stream.looks.back().start;
        if (judge && lastByte > -1e299) {
            WaitUntil(lastByte + f.pieceGap + f.handOver + 1e-6);
        } else if (lastByte <= -1e299 && lastLook < glueLook) {
            if (now < glueLook)
                clock_.Sleep(std::min(glueLook - now, time.Left()));
        } else {
            serial_.WaitForInput(TurnMs(std::min(time.Left() + 0.001, kAnswerTurn)));
        }
        Look(p);
        time.AfterRead();
    }
}

QByteArray DeviceLink::ReadUntilQuiet(PortBook::Port &p)
{
    const attribution::Framing f = Framing(p);
    QByteArray more;
    double last = p.stream.prevEnd;
    for (;;) {
        const double now = clock_.Monotonic();
        if (now >= last + f.pieceGap + f.handOver)
            break;
        WaitUntil(last + f.pieceGap + f.handOver);
        const QByteArray chunk = serial_.Input();
        if (!chunk.isEmpty()) {
            more += chunk;
            last = clock_.Monotonic();
        }
    }
    if (!more.isEmpty()) {
        p.stream.prevEnd = last;
        p.stream.prevWasAnswer = false;
    }
    return more;
}

QByteArray DeviceLink::Unowed(PortBook::Port &p, const QByteArray &request, const ReplyWait &wait)
{
    const attribution::Framing f = Framing(p);
    p.key.clear();
    p.call = 0;
    Look(p);
    Place(p, 0, false, nullptr);
    if (wait.examined) {
        // The rest of an earlier identification text is waited out until the line is quiet.
        while (p.tailUntil >= 0) {
            const double now = clock_.Monotonic();
            const double lastByte = std::max(LastByteAt(p), p.stream.prevEnd);
            const double until = std::min(p.tailUntil, lastByte + f.pieceGap + f.handOver);
            if (now >= until)
                break;
            WaitUntil(until);
            Look(p);
        }
        p.tailUntil = -1;
        Place(p, 0, false, nullptr);
        // Whatever has not been placed goes, as a flush would.
        if (!p.stream.looks.empty()) {
            p.stream.prevEnd = p.stream.looks.back().at;
            p.stream.prevWasAnswer = false;
            p.stream.before = p.stream.looks.back().start;
            p.stream.looks.clear();
        }
    }
    serial_.Output(request);
    AttemptTime time(clock_, wait);
    QByteArray reply;
    int got = 0;
    double last = -1e300;
    while (got < wait.count && !time.Up()) {
        serial_.WaitForInput(TurnMs(time.Left() + 0.001));
        const double start = clock_.Monotonic();
        const QByteArray chunk = serial_.Input();
        time.AfterRead();
        got += int(chunk.size());
        if (!wait.examined) {
            p.stream.looks.push_back({start, clock_.Monotonic(), chunk});
            continue;
        }
        if (!chunk.isEmpty()) {
            reply += chunk;
            last = clock_.Monotonic();
        }
    }
    if (!wait.examined) {
        // Nobody examines the reply: owed answers in it pay their debts; the rest goes.
        for (const attribution::Look &l : p.stream.looks)
            reply += l.bytes;
        Place(p, 0, false, nullptr);
        return reply;
    }
    // An identification text may go on: the next request waits for the line to fall quiet.
    const double now = clock_.Monotonic();
    p.tailUntil = now + wait.seconds;
    p.stream.looks.clear();
    p.stream.before = now;
    p.stream.prevEnd = last > -1e299 ? last : p.stream.prevEnd;
    p.stream.prevWasAnswer = false;
    return reply;
}
