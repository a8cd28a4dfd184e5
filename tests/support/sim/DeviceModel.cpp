/*
 * Builds replies and ready-made faults, and runs the model's line side: received bytes pile up in
 * a pending buffer, NextRequest frames them through the virtual TakeRequest, asks Answer for the
 * device's reply, adds the reply delay and jitter, lets the first matching override replace the
 * reply, and logs the request. Each DeviceModel member takes the recursive lock, so Answer and
 * TakeRequest, called under it, may take it again. Overrides receive the reply with the delay
 * already added.
 */
#include "support/sim/DeviceModel.h"

#include <algorithm>

namespace sim {

// --- Reply ------------------------------------------------------------------------------------

Reply Reply::Now(const QByteArray &bytes)
{
    return After(0, bytes);
}

Reply Reply::After(int delayMs, const QByteArray &bytes)
{
    Reply r;
    r.parts.push_back({delayMs, bytes});
    return r;
}

Reply &Reply::Then(int gapMs, const QByteArray &bytes)
{
    parts.push_back({gapMs, bytes});
    return *this;
}

Reply &Reply::Again(int gapMs, const QByteArray &bytes)
{
    parts.push_back({gapMs, bytes, true});
    return *this;
}

QByteArray Reply::Bytes() const
{
    QByteArray all;
    for (const ReplyPart &p : parts)
        all += p.bytes;
    return all;
}

// --- Faults -----------------------------------------------------------------------------------

namespace Fault {

namespace {
// The start time of the normal reply (0 for silence), so that faults which rebuild a reply keep
// it.
int FirstDelay(const Reply &r)
{
    return r.parts.empty() ? 0 : r.parts.front().delayMs;
}
} // namespace

ReplyOverride Silence()
{
    return [](const QByteArray &, const Reply &) { return Reply::Silence(); };
}

ReplyOverride Garbage(const QByteArray &bytes)
{
    return [bytes](const QByteArray &, const Reply &normal) { return Reply::After(FirstDelay(normal), bytes); };
}

ReplyOverride TooShort(int missing)
{
    // The reply's stretches are joined into one, so gaps and "again" answers are lost. Example: a
    // 5-byte reply with missing 1 goes out as 4 bytes; with missing 5 or more nothing is left, and
    // that becomes silence rather than an empty stretch.
    return [missing](const QByteArray &, const Reply &normal) {
        const QByteArray all = normal.Bytes();
        const int keep = std::max(0, int(all.size()) - missing);
        return keep == 0 ? Reply::Silence() : Reply::After(FirstDelay(normal), all.left(keep));
    };
}

ReplyOverride TooLong(const QByteArray &extra)
{
    return [extra](const QByteArray &, const Reply &normal) {
        return Reply::After(FirstDelay(normal), normal.Bytes() + extra);
    };
}

ReplyOverride Split(int gapMs, int at)
{
    return [gapMs, at](const QByteArray &, const Reply &normal) {
        const QByteArray all = normal.Bytes();
        // Example: with at 1, "OK" goes out as "O" at the normal time and "K" gapMs later; a reply
        // of at most `at` bytes goes out whole, but still joined into one stretch.
        if (all.size() <= at)
            return Reply::After(FirstDelay(normal), all);
        return Reply::After(FirstDelay(normal), all.left(at)).Then(gapMs, all.mid(at));
    };
}

ReplyOverride Late(int delayMs)
{
    return [delayMs](const QByteArray &, const Reply &normal) {
        Reply r = normal;
        // Only the first stretch moves; the later ones follow it, as their delays count from the
        // stretch before.
        if (!r.parts.empty())
            r.parts.front().delayMs += delayMs;
        return r;
    };
}

} // namespace Fault

CommandFilter StartsWith(const QByteArray &prefix)
{
    return [prefix](const QByteArray &c) { return c.startsWith(prefix); };
}

CommandFilter Equals(const QByteArray &command)
{
    return [command](const QByteArray &c) { return c == command; };
}

// --- DeviceModel ------------------------------------------------------------------------------

void DeviceModel::Receive(const QByteArray &bytes)
{
    const auto lock = Lock();
    pending_ += bytes;
}

int DeviceModel::PendingBytes() const
{
    const auto lock = Lock();
    return int(pending_.size());
}

std::optional<Request> DeviceModel::NextRequest()
{
    const auto lock = Lock();
    if (pending_.isEmpty())
        return std::nullopt;
    const Take take = TakeRequest(pending_);
    // A length of 0 means wait: the pending bytes stay for the next Receive.
    if (take.length <= 0)
        return std::nullopt;
    Request r;
    r.bytes = pending_.left(take.length);
    r.recognised = take.recognised;
    pending_.remove(0, r.bytes.size());
    // Unrecognised bytes get no Answer, delay or override: their reply stays silence, yet they are
    // logged.
    if (r.recognised) {
        r.reply = Answer(r.bytes);
        int delay = replyDelayMs_;
        if (jitterMs_ > 0) {
            // A fixed-seed linear congruential step, so each model gives the same series of delays
            // every run; it advances only for recognised requests while jitter is on. With
            // jitterMs 10 the extra delay is 0..10.
            jitterState_ = jitterState_ * 1103515245u + 12345u;
            delay += int((jitterState_ >> 8) % uint32_t(jitterMs_ + 1));
        }
        // Silence stays silence; no delay is added to it.
        if (delay > 0 && !r.reply.parts.empty())
            r.reply.parts.front().delayMs += delay;
        for (auto it = overrides_.begin(); it != overrides_.end(); ++it) {
            if (it->match && !it->match(r.bytes))
                continue;
            r.reply = it->f(r.bytes, r.reply);
            // A negative count never reaches zero, so that rule stays; the loop breaks right after
            // an erase, so the erased iterator is not used again.
            if (it->count > 0 && --it->count == 0)
                overrides_.erase(it);
            break;
        }
    }
    log_.append(r);
    return r;
}

std::optional<Request> DeviceModel::DropPending()
{
    const auto lock = Lock();
    if (pending_.isEmpty())
        return std::nullopt;
    Request r;
    // Everything pending is dropped as one unrecognised entry.
    r.bytes = pending_;
    r.recognised = false;
    pending_.clear();
    log_.append(r);
    return r;
}

void DeviceModel::SetReplyDelay(int ms, int jitterMs)
{
    const auto lock = Lock();
    replyDelayMs_ = ms;
    jitterMs_ = jitterMs;
}

void DeviceModel::SetOneAtATime(bool oneAtATime)
{
    const auto lock = Lock();
    oneAtATime_ = oneAtATime;
}

bool DeviceModel::OneAtATime() const
{
    const auto lock = Lock();
    return oneAtATime_;
}

void DeviceModel::SetAnswersAtOnce(bool atOnce)
{
    const auto lock = Lock();
    answersAtOnce_ = atOnce;
}

bool DeviceModel::AnswersAtOnce() const
{
    const auto lock = Lock();
    return answersAtOnce_;
}

void DeviceModel::OverrideNext(int count, ReplyOverride f, CommandFilter match)
{
    const auto lock = Lock();
    // A count of 0 adds no rule.
    if (count != 0)
        overrides_.push_back({count, std::move(f), std::move(match)});
}

void DeviceModel::ClearOverrides()
{
    const auto lock = Lock();
    overrides_.clear();
}

QList<Request> DeviceModel::Requests() const
{
    const auto lock = Lock();
    return log_;
}

void DeviceModel::ClearLog()
{
    const auto lock = Lock();
    log_.clear();
}

DeviceModel::Take DeviceModel::TakeRequest(const QByteArray &pending) const
{
    // NextRequest never calls this with nothing pending, so the length is at least 1.
    return {int(pending.size()), true};
}

Reply DeviceModel::Answer(const QByteArray &)
{
    return Reply::Silence();
}

} // namespace sim
