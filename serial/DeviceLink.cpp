#include "serial/DeviceLink.h"

#include "serial/Clock.h"
#include "serial/SerialControl.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <vector>

namespace {

// A turn blocks at most this long, so that a clock jumping back at midnight is seen soon.
constexpr int kMaxTurnMs = 50;
// A device's clock may run a little fast: a character is taken to need at least this share of
// its nominal time on the line.
constexpr double kFastLine = 0.95;
// A device's answer times vary: a reply is not quicker than the device answers before it came
// in this share of the quickest time a whole answer has taken.
constexpr double kJitter = 0.8;

// How long the line must carry nothing before it counts as quiet: a dozen characters' time, and
// never less than 8 ms, so that a device that pauses briefly inside an answer is not cut short.
double QuietSeconds(double bt)
{
    return std::max(12 * bt, 0.008);
}

// Milliseconds that one turn of a wait blocks for `seconds` still to wait: at least one, so that
// no turn spins, and at most kMaxTurnMs.
int TurnMs(double seconds)
{
    const double ms = std::ceil(seconds * 1000.0);
    return int(std::clamp(ms, 1.0, double(kMaxTurnMs)));
}

// How long to let an answer come in before looking again: until all but its last character can
// be in, counted from the last character that came (`last`), or with none come yet from the
// earliest moment the first one could (`earliest`). Nothing (0) when that is too short to be
// worth a sleep; the last character is waited for as it comes.
double RestOnItsWay(int got, int count, double fast, double now, double earliest, double last)
{
    const double until = got == 0 ? earliest + (count - 2) * fast : last + (count - got - 1) * fast;
    const double rest = until - now;
    return rest > 0.0003 ? rest : 0;
}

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

    // Seconds until the rule stops the wait, for how long a turn may block (0 when the rule is
    // about to stop it: the time of day has reached the deadline but not passed it).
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
    ReplyWait shape;                  // the length, lead and failure answers of its answers
    std::optional<QByteArray> value;  // its answer, once it has taken one
    // One entry per answer still to come: when the request went out that owes it, the oldest
    // first. Each is forgotten kHorizon after that.
    std::deque<double> owed;
    double lastSent = 0;              // when its last request went out
    // Answers that went to older debts while its attempts waited: the answer, the paid debt's
    // time and the attempt's own. One equal to its own answer may have been that attempt's, and
    // then what the attempt still owes keeps the older time.
    struct GaveAway {
        QByteArray answer;
        double paidSince;
        double attempt;
        bool applied = false;
    };
    std::vector<GaveAway> gaveAway;

    // One of its own answers came: it pays the oldest attempt that gave none away (an attempt
    // that did may have given away its own, and then what it still owes is what is left).
    void TakeOwn()
    {
        const auto gave = [this](double t) {
            return std::any_of(gaveAway.begin(), gaveAway.end(), [t](const GaveAway &g) { return g.attempt == t; });
        };
        const auto it = std::find_if(owed.begin(), owed.end(), [&](double t) { return !gave(t); });
        owed.erase(it != owed.end() ? it : owed.begin());
    }
};

// Whether `b` is one or more copies of the same answer of `n` characters.
bool IsCopies(const QByteArray &b, int n)
{
    if (n <= 0 || b.isEmpty() || b.size() % n != 0)
        return false;
    for (int at = n; at < b.size(); at += n) {
        if (b.mid(at, n) != b.left(n))
            return false;
    }
    return true;
}

bool IsFailure(const ReplyWait &w, const QByteArray &answer)
{
    if (w.failure)
        return answer == w.failure;
    if (w.only)
        return answer != w.only;
    return false;
}

enum class Fit { None, Start, Whole };

// Whether `s` starts with an answer that `d` owes (Whole) or could still become one (Start).
Fit Fits(const Debt &d, const QByteArray &s)
{
    if (s.isEmpty())
        return Fit::Start;
    if (d.shape.lead >= 0 && uint8_t(s[0]) != d.shape.lead)
        return Fit::None;
    // Not known yet, or every answer of the length may be one (the good one or a failure).
    if (!d.value || d.shape.only)
        return s.size() >= d.shape.count ? Fit::Whole : Fit::Start;
    auto fitsText = [&s](const QByteArray &t) {
        if (s.size() >= t.size())
            return s.startsWith(t) ? Fit::Whole : Fit::None;
        return t.startsWith(s) ? Fit::Start : Fit::None;
    };
    const Fit f = fitsText(*d.value);
    return f == Fit::None && d.shape.failure ? fitsText(QByteArray(d.shape.failure)) : f;
}

} // namespace

struct PortBook::Port {
    std::vector<Debt> debts; // one per call that owes answers, oldest call first
    QByteArray key;          // the current call's key
    uint64_t call = 0;       // and its number (0: none)
    uint64_t nextCall = 1;
    QByteArray partial;      // the start of the current call's answer, got by an earlier attempt
    QByteArray held;         // the start of an answer an earlier call owes, come as an attempt ended
    double tailUntil = -1;   // an identification text may go on: until the line is quiet, at most until then
    bool answersAtOnce = false;       // the device has answered faster than the line carries
    std::optional<double> quickest;   // the quickest a whole answer has come after its request

    Debt *Find(uint64_t c)
    {
        for (Debt &d : debts) {
            if (d.call == c)
                return &d;
        }
        return nullptr;
    }

    // Drops what is paid and what is past the horizon.
    void Forget(double now)
    {
        debts.erase(std::remove_if(debts.begin(), debts.end(),
                                   [&](Debt &d) {
                                       d.owed.erase(std::remove_if(d.owed.begin(), d.owed.end(),
                                                                   [&](double t) { return now - t > DeviceLink::kHorizon; }),
                                                    d.owed.end());
                                       return d.owed.empty();
                                   }),
                    debts.end());
    }

    // Pays, from the front of `s`, every whole answer that a call other than `current` owes, the
    // oldest call first. Returns true when what is left starts an answer that such a call owes
    // (the line is to go on with it). `paid` takes the answers paid with their debts' times.
    // With `arrived` (when the characters came), an answer to a call that owed just that one
    // tells how long the device took.
    bool PayOwed(QByteArray &s, uint64_t current, std::vector<std::pair<QByteArray, double>> *paid = nullptr,
                 double arrived = -1)
    {
        for (;;) {
            if (s.isEmpty())
                return false;
            Debt *whole = nullptr;
            for (Debt &d : debts) {
                if (d.call == current || d.owed.empty())
                    continue;
                const Fit f = Fits(d, s);
                if (f == Fit::Start)
                    return true;
                if (f == Fit::Whole) {
                    whole = &d;
                    break;
                }
            }
            if (!whole)
                return false;
            if (paid)
                paid->emplace_back(s.left(whole->shape.count), whole->owed.front());
            s.remove(0, whole->shape.count);
            if (arrived >= 0 && whole->owed.size() == 1)
                quickest = std::min(quickest.value_or(arrived - whole->lastSent), arrived - whole->lastSent);
            whole->owed.pop_front();
        }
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

// What the collecting of one reply saw.
struct DeviceLink::Collected {
    QByteArray reply;
    std::vector<std::pair<QByteArray, double>> paid; // answers that paid older debts meanwhile
    bool whole = false;   // an answer came for the attempt (exact or too long)
    std::optional<double> took; // a clean whole answer: how long after the request it came
};

DeviceLink::DeviceLink(ISerialControl &serial, IClock &clock, PortBook *book)
    : serial_(serial), clock_(clock), ownBook_(book ? nullptr : std::make_unique<PortBook>()),
      book_(book ? *book : *ownBook_)
{
}

DeviceLink::~DeviceLink() = default;

double DeviceLink::ByteSeconds() const
{
    return CharacterSeconds(serial_.Settings());
}

PortBook::Port &DeviceLink::Port()
{
    return book_.Of(serial_.CommPort());
}

void DeviceLink::Send(const QByteArray &request)
{
    PortBook::Port &p = Port();
    p.key.clear();
    p.call = 0;
    p.partial.clear();
    serial_.Output(request);
}

QByteArray DeviceLink::Exchange(const QByteArray &request, const ReplyWait &wait, const QByteArray &call)
{
    PortBook::Port &p = Port();
    const QByteArray key = call.isEmpty() ? request : call;
    const bool exact = wait.examined && wait.length == AnswerLength::Exact;
    const bool sameCall = exact && p.call != 0 && key == p.key;
    if (!sameCall) {
        p.key = exact ? key : QByteArray();
        p.call = exact ? p.nextCall++ : 0;
        p.partial.clear();
    }

    QByteArray prefix;
    if (wait.examined) {
        prefix = Settle(p, wait, sameCall);
    } else {
        // Nobody examines this reply: nothing owed is waited for; pending answers that are owed
        // pay their debts and the rest is discarded.
        QByteArray s = p.held + serial_.Input();
        p.held.clear();
        p.PayOwed(s, 0);
    }

    const double tw = clock_.Monotonic();
    Debt *mine = nullptr;
    int owedBefore = 0;
    if (exact) {
        mine = p.Find(p.call);
        if (!mine) {
            p.debts.push_back(Debt{p.call, wait, std::nullopt, {}, tw, {}});
            mine = &p.debts.back();
        }
        owedBefore = int(mine->owed.size());
        mine->owed.push_back(tw);
        mine->lastSent = tw;
    }
    serial_.Output(request);
    Collected got = Collect(p, prefix, request, wait, tw);
    const double now = clock_.Monotonic();

    if (wait.length == AnswerLength::AtLeast) {
        // An identification text may go on: the next request waits for the line to fall quiet.
        p.tailUntil = now + wait.seconds;
    } else if (exact) {
        mine = p.Find(p.call); // the debts may have moved while older ones were paid
        if (got.whole) {
            mine->TakeOwn();
            const QByteArray &r = got.reply;
            if (!mine->value && r.size() == wait.count && !IsFailure(wait, r) && (wait.lead < 0 || uint8_t(r[0]) == wait.lead))
                mine->value = r;
        } else if (!got.reply.isEmpty()) {
            p.partial = got.reply; // the start of this call's answer: a retry joins the rest to it
        }
        for (const auto &[answer, since] : got.paid)
            mine->gaveAway.push_back({answer, since, tw});
        // An attempt that gave away an answer equal to its own and got none in its time: on a
        // device that answers within the time-out, the one given away was its own or its own
        // was lost, and what it still owes keeps the older time, so that a lost answer is not
        // passed on from call to call. A device that answers later than that may yet send it.
        const bool answersInTime = p.quickest && *p.quickest < wait.seconds;
        if (mine->value && answersInTime) {
            for (Debt::GaveAway &g : mine->gaveAway) {
                if (g.applied || g.answer != *mine->value)
                    continue;
                g.applied = true;
                const auto it = std::find(mine->owed.begin(), mine->owed.end(), g.attempt);
                if (it != mine->owed.end())
                    *it = std::min(*it, g.paidSince);
            }
        }
        if (got.took && owedBefore == 0)
            p.quickest = std::min(p.quickest.value_or(*got.took), *got.took);
        p.Forget(now);
    }
    return got.reply;
}

QByteArray DeviceLink::Settle(PortBook::Port &p, const ReplyWait &wait, bool sameCall)
{
    // An answer that was coming in as the last attempt ended came just now.
    const double arrived = p.held.isEmpty() ? -1 : clock_.Monotonic();
    QByteArray s = p.held + serial_.Input();
    p.held.clear();
    if (sameCall && !p.partial.isEmpty()) {
        // An earlier attempt got the start of this call's answer: answers do not interleave, so
        // what comes next is its rest.
        QByteArray joined = p.partial + s;
        p.partial.clear();
        return joined;
    }
    const Debt *mine = sameCall ? p.Find(p.call) : nullptr;
    const bool mineOwed = mine && !mine->owed.empty();
    const double quiet = QuietSeconds(ByteSeconds());
    const double firstLook = clock_.Monotonic();
    double last = firstLook;
    // Before another call's request, answers still owed that only their content tells apart
    // (no address leads them) are given up to one attempt's time to come in: a device that
    // serves one request at a time then catches up instead of falling behind every retry.
    const double owedUntil = sameCall ? firstLook : firstLook + wait.seconds;
    for (;;) {
        const bool start = p.PayOwed(s, p.call, nullptr, arrived);
        const double now = clock_.Monotonic();
        p.Forget(now);
        double until = now;
        // The start of an owed answer, or of this call's own late one: its rest comes at the
        // line's pace, or it was a stray.
        if (start || (mineOwed && !s.isEmpty() && s.size() < wait.count))
            until = std::max(until, last + quiet);
        // Answers of an earlier call that nothing tells apart from this request's: they are
        // waited for until they are in or forgotten.
        double unknownUntil = now;
        for (const Debt &d : p.debts) {
            if (d.call == p.call || (d.shape.lead >= 0 && d.shape.lead != wait.lead))
                continue;
            if (d.value) {
                if (d.shape.lead < 0)
                    until = std::max(until, owedUntil);
            } else
                unknownUntil = std::max(unknownUntil, *std::max_element(d.owed.begin(), d.owed.end()) + kHorizon);
        }
        if (p.tailUntil >= 0)
            until = std::max(until, std::min(p.tailUntil, last + quiet));
        // Nothing but answers of unknown content is waited for longer than one attempt.
        until = std::max(std::min(until, firstLook + wait.seconds), unknownUntil);
        if (now >= until)
            break;
        serial_.WaitForInput(TurnMs(until - now));
        const QByteArray chunk = serial_.Input();
        if (!chunk.isEmpty()) {
            s += chunk;
            last = clock_.Monotonic();
        }
    }
    p.tailUntil = -1;
    // A whole answer to an earlier attempt of this call is this attempt's reply; the start of an
    // answer that an earlier call owes is held for the rest to join it; anything else left
    // answers nothing owed and goes, as a flush would.
    if (mineOwed && s.size() >= wait.count)
        return s;
    if (p.PayOwed(s, p.call))
        p.held = s;
    return {};
}

double DeviceLink::ReadUntilQuiet(double quiet, double last, double notBefore, double giveUp, QByteArray &into)
{
    for (;;) {
        const double now = clock_.Monotonic();
        if ((now >= notBefore && now - last >= quiet) || now >= giveUp)
            return last;
        serial_.WaitForInput(TurnMs(std::min(std::max(last + quiet, notBefore), giveUp) - now));
        const QByteArray chunk = serial_.Input();
        if (!chunk.isEmpty()) {
            into += chunk;
            last = clock_.Monotonic();
        }
    }
}

DeviceLink::Collected DeviceLink::Collect(PortBook::Port &p, QByteArray prefix, const QByteArray &request,
                                          const ReplyWait &wait, double tw)
{
    const double bt = ByteSeconds();
    const double fast = bt * kFastLine;
    const double quiet = QuietSeconds(bt);
    const int n = wait.count;
    const bool exact = wait.examined && wait.length == AnswerLength::Exact;
    const Debt *mine = exact ? p.Find(p.call) : nullptr;
    // Whether a reply is judged by when it came: not when earlier attempts of the call still owe
    // answers (any of them is as good as its own), nor when it is joined to a start come before.
    const bool timed = exact && prefix.isEmpty() && mine && mine->owed.size() == 1;
    // Before this no answer to the request can have come over the line.
    const double earliest = p.answersAtOnce ? tw : tw + (request.size() + 1) * fast;
    const double guardAt = earliest - 0.001;
    bool guarded = p.answersAtOnce || !timed;
    // A whole reply before this came quicker than the device has ever answered.
    const double quick = p.quickest ? tw + kJitter * *p.quickest : tw;
    const double giveUp = std::max(quiet, double(wait.seconds));

    Collected got;
    got.reply = prefix;
    // A start that an earlier attempt got: its rest may never come, so the reply is judged with
    // what follows it.
    int joined = prefix.size() < n ? int(prefix.size()) : 0;
    bool strays = false; // strays came before the reply: it is judged with what follows it
    // Come and not placed yet: at first the start of an answer an earlier call owes, held from
    // before the request, which counts as early (a stray unless the rest joins it).
    QByteArray s = p.held;
    p.held.clear();
    int early = int(s.size()); // how many of s's first characters came before an answer to the request could
    bool judged = false;
    double lastByte = tw;

    // Places what has come: answers that earlier calls owe pay their debts (the line goes on
    // with the start of one), what came before the request could be answered is held apart
    // (strays, or the answer of a device that answers at once), and what follows is the reply;
    // once the reply has started, everything is its rest (answers do not interleave).
    auto place = [&](const QByteArray &chunk, bool before) {
        if (!got.reply.isEmpty()) {
            got.reply += chunk;
            return;
        }
        s += chunk;
        if (before)
            early = int(s.size());
        const int had = int(s.size());
        if (exact && p.PayOwed(s, p.call, &got.paid, lastByte))
            return;
        early = std::max(0, early - (had - int(s.size())));
        if (exact && early > 0 && early < s.size()) {
            // Strays first: what follows them is placed on its own.
            QByteArray rest = s.mid(early);
            const bool start = p.PayOwed(rest, p.call, &got.paid, lastByte);
            s = s.left(early) + rest;
            if (start)
                return;
        }
        if (early == int(s.size()))
            return;
        strays = strays || early > 0;
        got.reply = s.mid(early);
        s.clear();
        early = 0;
    };

    AttemptTime time(clock_, wait);
    for (;;) {
        if (got.reply.size() >= n) {
            const bool quickReply = timed && !judged && lastByte < quick;
            if (joined == 0 && !quickReply && !strays)
                break;
            // Judged with what follows it: after a reply quicker than the device answers, all
            // that comes until its own answer would have come.
            judged = true;
            QByteArray total = got.reply;
            const double notBefore = quickReply ? tw + *p.quickest / kJitter : 0;
            const double now = clock_.Monotonic();
            lastByte = ReadUntilQuiet(quiet, lastByte, notBefore, std::max(now, notBefore) + giveUp, total);
            if (IsCopies(total, n)) {
                got.reply = total; // one answer, or copies of it that earlier attempts owe
                break;
            }
            // The quick reply was a stray, or the start's rest never came: what follows is the
            // answer. When that does not make one either, the reply is too long.
            const QByteArray after = total.mid(quickReply ? n : joined);
            joined = 0;
            strays = false;
            got.reply.clear();
            s.clear();
            early = 0;
            place(after, false);
            if (after.isEmpty() || (got.reply.size() > n && !IsCopies(got.reply, n))) {
                got.reply = total;
                break;
            }
            continue;
        }
        if (timed && early >= n && got.reply.isEmpty()) {
            // A whole answer before the request could have crossed the line: a device that
            // answers at once, when the line stays quiet after it; else strays before the answer.
            QByteArray more;
            lastByte = ReadUntilQuiet(quiet, lastByte, clock_.Monotonic(), clock_.Monotonic() + giveUp, more);
            if (more.isEmpty() && IsCopies(s, n)) {
                got.reply = s;
                s.clear();
                p.answersAtOnce = true;
                break;
            }
            s.clear();
            early = 0;
            place(more, false);
            continue;
        }
        if (time.Up())
            break;
        const double now = clock_.Monotonic();
        const double left = time.Left();
        const int have = int(got.reply.size() + s.size());
        const double rest = guarded && !p.answersAtOnce ? RestOnItsWay(have, n, fast, now, earliest, lastByte) : 0;
        if (!guarded && now < guardAt)
            serial_.WaitForInput(TurnMs(std::min(guardAt - now, left)));
        else if (rest > 0 && left > 0)
            clock_.Sleep(std::min({rest, left, kMaxTurnMs / 1000.0})); // at line speed: look again when most of it can be in
        else
            serial_.WaitForInput(TurnMs(left + 0.001)); // one millisecond past it, so that the next test sees it passed
        const QByteArray chunk = serial_.Input();
        const double t = clock_.Monotonic();
        time.AfterRead();
        const bool before = !guarded || t < earliest;
        if (t >= guardAt)
            guarded = true;
        if (chunk.isEmpty())
            continue;
        lastByte = t;
        place(chunk, before && timed);
    }
    // What is left of the start of an answer an earlier call owes is held for its rest.
    QByteArray left = s;
    p.held = exact && p.PayOwed(left, p.call, &got.paid) ? left : s.mid(early);

    if (exact && got.reply.size() > n) {
        // More than an answer in one go: further whole answers of this call or of earlier ones
        // pay their debts; anything else makes the reply too long.
        QByteArray extra = got.reply.mid(n);
        Debt *own = p.Find(p.call);
        for (;;) {
            p.PayOwed(extra, p.call, &got.paid);
            if (own && own->owed.size() > 1 && extra.startsWith(got.reply.left(n))) {
                extra.remove(0, n);
                own->TakeOwn();
                continue;
            }
            break;
        }
        if (extra.isEmpty())
            got.reply.truncate(n);
    }
    if (wait.quietAfter && got.reply.size() >= n)
        lastByte = ReadUntilQuiet(quiet, lastByte, clock_.Monotonic(), clock_.Monotonic() + giveUp, got.reply);
    got.whole = got.reply.size() >= n;
    if (got.whole && got.reply.size() == n && timed && !judged && lastByte >= quick)
        got.took = lastByte - tw;
    return got;
}
