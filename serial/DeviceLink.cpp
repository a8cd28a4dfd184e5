#include "serial/DeviceLink.h"

#include "serial/Clock.h"
#include "serial/SerialControl.h"

#include <algorithm>
#include <cmath>

namespace {

// A turn blocks at most this long, so that a clock jumping back at midnight is seen soon.
constexpr int kMaxTurnMs = 50;
// A device's clock may run a little fast: a character is taken to need at least this share of
// its nominal time on the line.
constexpr double kFastLine = 0.95;
// The line is looked at this long before the first answer character could have come in.
constexpr double kGuardLead = 0.001;
// How long the line stays under suspicion.
constexpr double kSuspectSeconds = 2.0;
// The longest answer time the link believes: a device that once took longer is not waited for
// longer than this on every later request.
constexpr double kSlowestBelieved = 5.0;
// A device's answer times vary: one is not taken for early before this share of the quickest.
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

} // namespace

void DeviceLink::Owed::Orphan()
{
    rest += int(sentAt.size()) * size - int(partial.size());
    sentAt.clear();
    partial.clear();
    request.clear();
    size = 0;
}

DeviceLink::DeviceLink(ISerialControl &serial, IClock &clock) : serial_(serial), clock_(clock) {}

double DeviceLink::ByteSeconds() const
{
    return CharacterSeconds(serial_.Settings());
}

void DeviceLink::FollowPort()
{
    const int16_t port = serial_.CommPort();
    if (port == port_)
        return;
    // Another device: nothing of the last one's answers can come in here, and nothing learnt of
    // it holds.
    port_ = port;
    owed_ = Owed{};
    suspectUntil_ = 0;
    answersAtOnce_ = false;
    slowest_ = 0;
    quickest_.reset();
}

bool DeviceLink::Suspect() const
{
    return clock_.Monotonic() < suspectUntil_;
}

void DeviceLink::Suspect(double seconds)
{
    suspectUntil_ = std::max(suspectUntil_, clock_.Monotonic() + seconds);
}

void DeviceLink::Learn(double answerSeconds)
{
    slowest_ = std::min(kSlowestBelieved, std::max(slowest_, answerSeconds));
    quickest_ = std::min(quickest_.value_or(answerSeconds), answerSeconds);
}

double DeviceLink::Patience(double bt) const
{
    return slowest_ * 1.25 + QuietSeconds(bt);
}

QByteArray DeviceLink::Exchange(const QByteArray &request, const ReplyWait &wait)
{
    FollowPort();
    const double bt = ByteSeconds();
    QByteArray prefix;
    bool earlierOwed = false; // answers of earlier attempts of this same request may still come
    if (wait.examined) {
        prefix = Settle(request, bt, wait);
        earlierOwed = owed_.TakeableBy(request);
    } else {
        // Nobody examines this reply: nothing owed is waited for, and what is discarded now no
        // longer needs to come.
        const int flushed = int(serial_.Input().size());
        if (!owed_.Nothing()) {
            owed_.Orphan();
            owed_.rest = std::max(0, owed_.rest - flushed);
        }
    }
    const bool tail = wait.examined && (wait.quietAfter || Suspect() || earlierOwed);
    const double tw = clock_.Monotonic();
    // The oldest request that the reply may answer.
    const double from = earlierOwed && !owed_.sentAt.empty() ? owed_.sentAt.front() : tw;
    serial_.Output(request);
    Collected got = Collect(prefix, int(request.size()), wait, tw, from, bt, tail);
    if (wait.examined)
        Account(request, wait, got, tw, earlierOwed);
    else
        AccountUnexamined(got.reply, wait, tw);
    return got.reply;
}

void DeviceLink::Send(const QByteArray &request, const ReplyWait &answer)
{
    FollowPort();
    const double tw = clock_.Monotonic();
    serial_.Output(request);
    AccountUnexamined(QByteArray(), answer, tw);
}

QByteArray DeviceLink::Settle(const QByteArray &request, double bt, const ReplyWait &wait)
{
    const QByteArray pending = serial_.Input();
    if (owed_.TakeableBy(request))
        return owed_.partial + pending; // earlier answers to this same request: its reply starts with them
    if (owed_.Nothing() && pending.isEmpty())
        return {};

    const double start = clock_.Monotonic();
    const int need = owed_.Bytes();
    const bool open = owed_.open && start < owed_.waitUntil;
    const double until = owed_.Nothing() ? start : std::max(owed_.waitUntil, owed_.lastSent + Patience(bt));
    int got = int(pending.size());
    double last = start;
    // Whole answers that come in now tell how long the device takes (the ones already pending
    // do not: when they came is not known).
    const bool timed = owed_.rest == 0 && !owed_.open && owed_.size > 0;
    size_t done = timed ? size_t((got + owed_.partial.size()) / owed_.size) : owed_.sentAt.size();

    // The owed characters, until their time is up.
    while (got < need) {
        const double now = clock_.Monotonic();
        if (now >= until)
            break;
        serial_.WaitForInput(TurnMs(until - now));
        const QByteArray chunk = serial_.Input();
        if (chunk.isEmpty())
            continue;
        got += int(chunk.size());
        last = clock_.Monotonic();
        for (; done < owed_.sentAt.size() && got + int(owed_.partial.size()) >= int(done + 1) * owed_.size; ++done)
            Learn(last - owed_.sentAt[done]);
    }
    // Then a quiet line, unless exactly what was owed has come: a character that follows it
    // comes early to the next reply, which is then judged with what follows it.
    if (open || got != need) {
        QByteArray more;
        const double now = clock_.Monotonic();
        ReadUntilQuiet(QuietSeconds(bt), last, now, now + std::max(QuietSeconds(bt), double(wait.seconds)), more);
        got += int(more.size());
    }
    // More than was owed came, or not all of it did (it may come yet): either way something is
    // out there that answers nothing.
    if ((got > need && !open) || got < need)
        Suspect(kSuspectSeconds);
    owed_ = Owed{};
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

DeviceLink::Collected DeviceLink::Collect(const QByteArray &prefix, int requestSize, const ReplyWait &wait, double tw,
                                          double from, double bt, bool tail)
{
    const double fast = bt * kFastLine;
    // Before this no answer to the request can have come at the line's speed.
    const double earliest = answersAtOnce_ ? tw : tw + (requestSize + 1) * fast;
    const double guardAt = earliest - kGuardLead;
    // Whether the line has been looked at just before an answer could start, so that what comes
    // after that is known to have come after it.
    bool guarded = answersAtOnce_;
    Collected got{prefix, tw};
    AttemptTime time(clock_, wait);
    for (;;) {
        if (got.reply.size() >= wait.count)
            break;
        if (time.Up())
            break;
        const double now = clock_.Monotonic();
        const double left = time.Left();
        const double rest = answersAtOnce_ ? 0 : RestOnItsWay(int(got.reply.size()), wait.count, fast, now, earliest, got.lastByte);
        if (!guarded && now < guardAt)
            serial_.WaitForInput(TurnMs(std::min(guardAt - now, left)));
        else if (guarded && rest > 0 && left > 0)
            clock_.Sleep(std::min({rest, left, kMaxTurnMs / 1000.0})); // at line speed: look again when most of it can be in
        else
            serial_.WaitForInput(TurnMs(left + 0.001)); // one millisecond past it, so that the next test sees it passed
        const QByteArray chunk = serial_.Input();
        const double t = clock_.Monotonic();
        time.AfterRead();
        if (!chunk.isEmpty()) {
            // Before the answer could start, or not known to have come after that: it may hold the
            // tail of an earlier answer.
            if (t < earliest || !guarded)
                got.early = true;
            got.reply += chunk;
            got.lastByte = t;
        }
        if (t >= guardAt)
            guarded = true;
    }

    // A device that has shown that its answers take a while cannot have answered this soon either.
    if (quickest_ && got.reply.size() >= wait.count && got.lastByte < from + *quickest_ * kJitter)
        got.early = true;
    if ((tail || got.early) && got.reply.size() >= wait.count) {
        // An early reply is judged with all that comes until the device's own answer would have
        // come; any other with what follows it without a pause.
        const double quiet = QuietSeconds(bt);
        const double now = clock_.Monotonic();
        const double notBefore = got.early ? tw + Patience(bt) : now;
        got.lastByte = ReadUntilQuiet(quiet, got.lastByte, notBefore, std::max(now, notBefore) + std::max(quiet, double(wait.seconds)), got.reply);
        got.tailed = true;
    }
    got.fasterThanLine = got.reply.size() == wait.count && got.lastByte < tw + (requestSize + wait.count) * fast;
    return got;
}

namespace {

// How many identical answers of `count` characters `burst` is made of (0: it is not).
int IdenticalAnswers(const QByteArray &burst, int count)
{
    if (count <= 0 || burst.isEmpty() || burst.size() % count != 0)
        return 0;
    const QByteArray one = burst.left(count);
    for (int at = count; at < burst.size(); at += count) {
        if (burst.mid(at, count) != one)
            return 0;
    }
    return int(burst.size() / count);
}

} // namespace

void DeviceLink::OweAnswerTo(const QByteArray &request, int size, double sentAt)
{
    if (!owed_.sentAt.empty() && owed_.request != request)
        owed_.Orphan();
    if (owed_.sentAt.empty()) {
        owed_.request = request;
        owed_.size = size;
    }
    owed_.sentAt.push_back(sentAt);
}

void DeviceLink::Account(const QByteArray &request, const ReplyWait &wait, Collected &got, double tw, bool earlierOwed)
{
    const double now = clock_.Monotonic();
    if (wait.length == AnswerLength::AtLeast) {
        // An identification text may go on: the next request waits for the line to fall quiet.
        owed_ = Owed{};
        owed_.open = true;
        owed_.lastSent = tw;
        owed_.waitUntil = now + wait.seconds;
        return;
    }

    const bool wasSuspect = Suspect();
    // This attempt's answer is owed from now on, behind any earlier ones to the same request.
    OweAnswerTo(request, wait.count, tw);
    const int n = int(got.reply.size());
    const int answers = n == wait.count ? 1 : got.tailed ? IdenticalAnswers(got.reply, wait.count) : 0;
    if (n == 0) {
        // Nothing came: all of it is still owed.
    } else if (answers >= 1 && answers <= int(owed_.sentAt.size())) {
        // Whole answers came, the oldest owed ones first; one of them is the reply.
        Learn(got.lastByte - owed_.sentAt.front());
        owed_.sentAt.erase(owed_.sentAt.begin(), owed_.sentAt.begin() + answers);
        owed_.partial.clear();
        got.reply.truncate(wait.count);
        if (!earlierOwed && got.tailed && !wasSuspect && got.fasterThanLine)
            answersAtOnce_ = true;
    } else if (n < wait.count) {
        // The start of the oldest answer: the rest of it is owed, and a retry joins it to what
        // comes next (judged with what follows, so that an answer joined to a start not its own
        // makes it too long).
        owed_.partial = got.reply;
    } else {
        // More than an answer: what comes next cannot be told apart from the rest of it.
        owed_.sentAt.pop_front();
        owed_.partial.clear();
        owed_.open = true;
        Suspect(kSuspectSeconds);
    }
    if (owed_.Nothing()) {
        owed_ = Owed{};
        return;
    }
    owed_.lastSent = tw;
    owed_.waitUntil = std::max(owed_.waitUntil, now + wait.owedWait);
}

void DeviceLink::AccountUnexamined(const QByteArray &reply, const ReplyWait &wait, double tw)
{
    const int n = int(reply.size());
    if (n == wait.count)
        return;
    // Nothing owed from now on can be taken by a retry: it is told apart by its count alone.
    owed_.Orphan();
    const double now = clock_.Monotonic();
    if (n < wait.count) {
        owed_.rest += wait.count - n;
        owed_.waitUntil = std::max(owed_.waitUntil, now + wait.owedWait);
    } else {
        // Longer than it should be, but nobody examined it: no suspicion, what follows is waited out.
        owed_.open = true;
        owed_.waitUntil = std::max(owed_.waitUntil, now + wait.seconds);
    }
    owed_.lastSent = tw;
}
