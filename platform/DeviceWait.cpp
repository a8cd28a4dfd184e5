#include "platform/DeviceWait.h"

#include "platform/Clock.h"
#include "platform/SerialControl.h"

#include <algorithm>
#include <cmath>

double RoundHalfEven(double v)
{
    return std::nearbyint(v); // the default rounding mode rounds halves to even
}

namespace {

// A turn blocks at most this long, so that a clock jumping back at midnight is seen soon.
constexpr int kMaxTurnMs = 50;
// A device's clock may run a little fast: a character is taken to need at least this share of
// its nominal time on the line.
constexpr double kFastLine = 0.95;
// The line is looked at this long before the first answer byte could have come in.
constexpr double kGuardLead = 0.001;
// How long the line stays under suspicion after a stray byte or an answer that never came.
constexpr double kSuspectSeconds = 2.0;

// How long the line must carry nothing before it counts as quiet: a dozen characters' time, and
// never less than 8 ms, so that a device that pauses briefly inside an answer is not cut short.
double QuietSeconds(double bt)
{
    return std::max(12 * bt, 0.008);
}

int CeilMs(double seconds)
{
    if (seconds <= 0)
        return 0;
    const double ms = std::ceil(seconds * 1000.0);
    return ms < kMaxTurnMs ? static_cast<int>(ms) : kMaxTurnMs;
}

// How long a turn may block for a time-out `seconds` away: one millisecond past it, so that the
// next test sees it passed.
int MillisecondsLeft(double seconds)
{
    if (seconds <= 0)
        return 1;
    return std::min(CeilMs(seconds) + 1, kMaxTurnMs);
}

// How long to let an answer come in before looking again: until all but its last character can
// be in, counted from the last character that came (`last`), or with none come yet from the
// earliest moment the first one could (`earliest`). Nothing (0) when that is too short to be
// worth a sleep; the last character is waited for as it comes.
double RestOnItsWay(const QByteArray &got, int count, double fast, double now, double earliest, double last)
{
    const double until = got.isEmpty() ? earliest + (count - 2) * fast : last + (count - got.size() - 1) * fast;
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

    // Seconds until the rule stops the wait, for how long a turn may block.
    double Left() const
    {
        switch (wait_.rule) {
        case WaitRule::Deadline: return left_;
        case WaitRule::AbsElapsed: return wait_.seconds - raw_;
        case WaitRule::RoundedElapsed: return wait_.seconds + 0.5 - raw_; // the rounded value passes half a second later
        }
        return 0;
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
    // Another device: nothing of the last one's answers can come in here.
    port_ = port;
    owedBytes_ = 0;
    suspectUntil_ = 0;
}

bool DeviceLink::Suspect() const
{
    return clock_.Monotonic() < suspectUntil_;
}

void DeviceLink::Suspect(double seconds)
{
    suspectUntil_ = std::max(suspectUntil_, clock_.Monotonic() + seconds);
}

QByteArray DeviceLink::Exchange(const QByteArray &request, const ReplyWait &wait)
{
    FollowPort();
    const double bt = ByteSeconds();
    const bool unsettled = wait.judged ? Settle(bt, wait.seconds) : !serial_.Input().isEmpty();
    const double tw = clock_.Monotonic();
    serial_.Output(request);
    const QByteArray reply = Collect(int(request.size()), wait, tw, bt, unsettled);
    Owe(reply, wait, bt);
    return reply;
}

void DeviceLink::Send(const QByteArray &request, const ReplyWait &answer)
{
    FollowPort();
    serial_.Output(request);
    Owe(QByteArray(), answer, ByteSeconds());
}

bool DeviceLink::Settle(double bt, float seconds)
{
    const double quiet = QuietSeconds(bt);
    const double start = clock_.Monotonic();
    const int flushed = int(serial_.Input().size()); // whatever is pending answers nothing to come
    // An owed answer is waited for until its time is up; what comes of it later still is no
    // stray either.
    const int owed = owedBytes_;
    const bool owing = owed != 0 && start < owedUntil_;
    owedBytes_ = 0;
    if (!owing && flushed == 0)
        return false;

    // Wait for the owed bytes until their time is up, then for a quiet line; a line that keeps
    // on babbling is given up on after the request's own time-out.
    const int need = owing ? std::max(owed, 0) : 0;
    const double needUntil = owing ? owedUntil_ : start;
    const double giveUp = std::max(needUntil, start) + std::max(quiet, double(seconds));
    const int got = Listen(flushed, need, needUntil, quiet, start, giveUp, nullptr);
    // Bytes beyond what was owed (or any, when nothing was) are strays: so are the next ones.
    const bool strays = owed < 0 ? false : got > owed;
    if (strays)
        Suspect(kSuspectSeconds);
    else if (owed > 0 && got == owed)
        suspectUntil_ = suspectBeforeOwed_; // the owed answer came in whole: nothing is left out there
    return strays;
}

int DeviceLink::Listen(int got, int need, double needUntil, double quiet, double last, double giveUp, QByteArray *into)
{
    for (;;) {
        const double now = clock_.Monotonic();
        const bool waited = got >= need || now >= needUntil;
        if (waited && now - last >= quiet)
            break;
        if (now >= giveUp)
            break;
        const double next = waited ? last + quiet : needUntil;
        serial_.WaitForInput(std::max(1, CeilMs(std::min(next, giveUp) - now)));
        const QByteArray chunk = serial_.Input();
        if (!chunk.isEmpty()) {
            got += int(chunk.size());
            last = clock_.Monotonic();
            if (into)
                *into += chunk;
        }
    }
    return got;
}

QByteArray DeviceLink::Collect(int requestSize, const ReplyWait &wait, double tw, double bt, bool checkEnd)
{
    const double fast = bt * kFastLine;
    // Before this the request cannot even have reached the device, let alone been answered.
    const double earliest = tw + (requestSize + 1) * fast;
    const double guardAt = earliest - kGuardLead;
    bool guarded = false; // the line has been looked at just before an answer could come in
    QByteArray reply;
    double lastByte = tw;
    AttemptTime time(clock_, wait);
    for (;;) {
        if (reply.size() >= wait.count)
            break;
        if (time.Up())
            break;
        const double now = clock_.Monotonic();
        const double left = std::max(0.0, time.Left());
        if (!guarded && now < guardAt) {
            serial_.WaitForInput(CeilMs(std::min(guardAt - now, left)));
        } else if (const double rest = RestOnItsWay(reply, wait.count, fast, now, earliest, lastByte); guarded && rest > 0) {
            // The answer comes at line speed: look again when most of it can be in.
            clock_.Sleep(std::min({rest, left, kMaxTurnMs / 1000.0}));
        } else {
            serial_.WaitForInput(MillisecondsLeft(left));
        }
        const QByteArray chunk = serial_.Input();
        const double t = clock_.Monotonic();
        time.AfterRead();
        if (t < earliest) {
            if (t >= guardAt)
                guarded = true;
            if (!chunk.isEmpty()) {
                // Bytes that no device could have sent in answer yet: the tail of an earlier answer.
                checkEnd = true;
                Suspect(kSuspectSeconds);
            }
            continue;
        }
        if (chunk.isEmpty()) {
            guarded = guarded || reply.isEmpty();
            continue;
        }
        if (!guarded) {
            // The line was not looked at before the answer could start: stray bytes may be in
            // front of it, which then make it too long.
            checkEnd = true;
            guarded = true;
        }
        reply += chunk;
        lastByte = t;
    }

    if (reply.size() >= wait.count && (checkEnd || wait.checkEnd || Suspect())) {
        // Take the reply only with what follows it without a pause.
        const double quiet = QuietSeconds(bt);
        const double now = clock_.Monotonic();
        Listen(0, 0, now, quiet, lastByte, now + std::max(quiet, double(wait.seconds)), &reply);
    }
    return reply;
}

void DeviceLink::Owe(const QByteArray &reply, const ReplyWait &wait, double bt)
{
    const double now = clock_.Monotonic();
    if (wait.length == AnswerLength::AtLeast) {
        // An identification text may go on: the next request waits for the line to fall quiet.
        owedBytes_ = -1;
        owedUntil_ = now + wait.seconds;
    } else if (reply.size() < wait.count) {
        owedBytes_ = wait.count - int(reply.size());
        owedUntil_ = now + wait.owedWait;
        // Should it come later still, it must not pass for another answer.
        suspectBeforeOwed_ = suspectUntil_;
        Suspect(wait.owedWait + kSuspectSeconds);
    } else if (reply.size() > wait.count) {
        owedBytes_ = -1;
        owedUntil_ = now + std::max(QuietSeconds(bt), double(wait.seconds));
        Suspect(kSuspectSeconds);
    } else {
        owedBytes_ = 0;
    }
}

void PauseFor(IClock &clock, double seconds)
{
    const float t0 = clock.TimeOfDay();
    const double end = static_cast<double>(t0) + seconds;
    for (;;) {
        const float now = clock.TimeOfDay();
        if (now > end || now < t0)
            break;
        clock.Sleep(std::min(end - now + 0.001, kMaxTurnMs / 1000.0));
    }
}
