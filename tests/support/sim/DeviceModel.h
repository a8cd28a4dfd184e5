#pragma once

// A simulated serial device as a plain "request in, reply out" model, and the faults that change
// its replies.
//
// A model takes the bytes that come to the device off the line, frames them into requests,
// answers each one by its protocol and keeps the device's state and a log of what it was asked.
// It does no I/O and knows no clock: a reply is a list of stretches, each with its delay. A port
// runs it: sim::PtyDevice on a pseudo-terminal at line speed in real time, or ScriptedSerial on
// the fake clock; both put the stretches on the line as sim::Line says.
//
//     sim::MpiModel mpi;                                   // or a KeyModel
//     mpi.SetLocation(1, sim::MpiModel::Image(0x12345678, 0x05, 258));
//     mpi.OverrideNext(1, sim::Fault::Late(130), sim::Equals(sim::MpiModel::ReadCommand(1)));
//     serial.SetDevice(mpi);                               // or: sim::MpiSimulator on a pty
//     ... the program reads location 1 ...
//     QCOMPARE(mpi.Reads(), QList<int>{1, 1});
//
// Every public member may be called from any thread: a pseudo-terminal device runs its model on
// a thread of its own while the test reads and sets the state.

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace sim {

// One stretch of a reply, due `delayMs` after the previous stretch was due (the first stretch:
// after the request was in); it then goes out at line speed once the line is free.
struct ReplyPart {
    int delayMs = 0;
    QByteArray bytes;
    bool again = false; // an answer of its own (the device answers again), not the rest of one
    uint64_t tag = 0;   // where its bytes come from, for a test's log of what reached the program
};

// What the device sends back for one request. No parts means silence.
struct Reply {
    std::vector<ReplyPart> parts;

    static Reply Now(const QByteArray &bytes);
    static Reply After(int delayMs, const QByteArray &bytes);
    static Reply Silence() { return {}; }
    // Appends a stretch sent `gapMs` after the previous one: Reply::Now("ZE").Then(50, "NTROVA").
    Reply &Then(int gapMs, const QByteArray &bytes);
    // Appends another answer sent `gapMs` after the previous stretch was due: the device answers
    // again (the line does not hold it back as the rest of the answer before it).
    Reply &Again(int gapMs, const QByteArray &bytes);

    QByteArray Bytes() const; // all stretches joined
    bool IsSilence() const { return parts.empty(); }
};

// Replaces the device's reply to one request. `command` is the request's bytes, `normal` what
// the device would have answered; the result is what is sent instead.
using ReplyOverride = std::function<Reply(const QByteArray &command, const Reply &normal)>;
// Chooses the requests an override applies to.
using CommandFilter = std::function<bool(const QByteArray &command)>;

// Ready-made overrides for the usual faults.
namespace Fault {
ReplyOverride Silence();                          // no reply at all
ReplyOverride Garbage(const QByteArray &bytes);   // these bytes instead of the reply
ReplyOverride TooShort(int missing = 1);          // the reply without its last `missing` bytes
ReplyOverride TooLong(const QByteArray &extra = "?"); // the reply with `extra` appended at once
ReplyOverride Split(int gapMs, int at = 1);       // first `at` bytes, the rest `gapMs` later
ReplyOverride Late(int delayMs);                  // the whole reply `delayMs` later than normal
} // namespace Fault

// Filters for OverrideNext.
CommandFilter StartsWith(const QByteArray &prefix);
CommandFilter Equals(const QByteArray &command);

// One request as the device framed it, with what it answered.
struct Request {
    QByteArray bytes;
    bool recognised = true;  // false: bytes the device could not make sense of (no reply)
    Reply reply;             // what the device answered (after the reply delay and any override)
};

class DeviceModel {
public:
    DeviceModel() = default;
    virtual ~DeviceModel() = default;
    DeviceModel(const DeviceModel &) = delete;
    DeviceModel &operator=(const DeviceModel &) = delete;

    // --- The line side: what a port calls -------------------------------------------------
    // Bytes as they come off the line; they follow the bytes of an unfinished request.
    void Receive(const QByteArray &bytes);
    // The next whole request among the bytes received, handled and answered and logged; none
    // while the bytes so far end in an unfinished request.
    std::optional<Request> NextRequest();
    // How many bytes wait for the rest of their request.
    int PendingBytes() const;
    // Gives up on an unfinished request: its bytes are logged as not recognised (no reply).
    std::optional<Request> DropPending();

    // --- Link timing and faults -----------------------------------------------------------
    // A delay added before every reply's first stretch (default 0: a reply starts as soon as
    // its request is in): a device behind a slow radio or network link, every answer late;
    // with `jitterMs`, each answer later again by a random 0..jitterMs (the same series of
    // delays every run).
    void SetReplyDelay(int ms, int jitterMs = 0);
    // Whether the device serves one request at a time: it starts on a request only when its
    // answer to the one before has gone out (default false: it answers each request on its own
    // clock, so a late answer can come after a later request's).
    void SetOneAtATime(bool oneAtATime);
    bool OneAtATime() const;
    // Whether the device's link carries characters at once, both ways, whatever the speed the
    // program set (a native-USB device or a virtual port); default false: at the line's speed.
    void SetAnswersAtOnce(bool atOnce);
    bool AnswersAtOnce() const;
    // The next `count` requests that `match` (every request when empty) get the reply of `f`
    // instead of the device's own. count < 0: every matching request until ClearOverrides.
    // The device still handles those requests as usual (a write still stores its value); only
    // the reply changes. Overrides apply in the order given; the first that matches takes it.
    void OverrideNext(int count, ReplyOverride f, CommandFilter match = {});
    void ClearOverrides();

    // --- Log ------------------------------------------------------------------------------
    // Every request handled, in order, unfinished ones that were dropped included.
    QList<Request> Requests() const;
    void ClearLog();

protected:
    // How many bytes at the start of `pending` form the next request.
    struct Take {
        int length = 0;          // 0: wait for more bytes
        bool recognised = true;  // false: drop those bytes as garbage, no reply
    };
    // Framing. Default: everything pending is one request.
    virtual Take TakeRequest(const QByteArray &pending) const;
    // The device's own reply to one recognised request, and what the request does to its
    // state. Default: silence.
    virtual Reply Answer(const QByteArray &request);

    // The model's lock (recursive): hold it in accessors of subclass state.
    std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock<std::recursive_mutex>(mutex_); }
    // One piece of subclass state read or set under the lock.
    template <class T>
    T Get(const T &field) const
    {
        const auto lock = Lock();
        return field;
    }
    template <class T>
    void Set(T &field, const T &value)
    {
        const auto lock = Lock();
        field = value;
    }

private:
    struct OverrideRule {
        int count;
        ReplyOverride f;
        CommandFilter match;
    };

    mutable std::recursive_mutex mutex_;
    QByteArray pending_;
    int replyDelayMs_ = 0;
    int jitterMs_ = 0;
    uint32_t jitterState_ = 12345; // the series of random delays
    bool answersAtOnce_ = false;
    bool oneAtATime_ = false;
    std::vector<OverrideRule> overrides_;
    QList<Request> log_;
};

// The requests of a log with each retry left out: an entry equal to the one right before it.
// The program may ask again whenever an answer did not come in time (a busy machine is enough),
// so tests that check what was asked, in which order, compare this.
template <class T>
QList<T> WithoutRetries(const QList<T> &log)
{
    QList<T> out;
    for (const T &entry : log) {
        if (out.isEmpty() || !(out.last() == entry))
            out.append(entry);
    }
    return out;
}

} // namespace sim
