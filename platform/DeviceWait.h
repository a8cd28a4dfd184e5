#pragma once

#include <QByteArray>
#include <cstdint>

class IClock;
class ISerialControl;

// How a device wait decides that its time is up.
enum class WaitRule {
    // Stops when the time of day is later than the single-precision deadline t0 + seconds, or
    // earlier than t0 (the clock passed midnight).
    Deadline,
    // Stops when |time of day - t0|, in double precision, is greater than seconds; a jump of the
    // clock at midnight makes the difference large.
    AbsElapsed,
    // Goes on while |time of day - t0| rounded to whole seconds (halves to even) is at most
    // seconds; so with 1 second the wait ends once 1.5 s have passed.
    RoundedElapsed,
};

// What the waiting side knows of an answer's length.
enum class AnswerLength {
    // Exactly `count` characters (a location image, "OK----", a transmitter's two bytes): a byte
    // after them belongs to no request.
    Exact,
    // `count` characters or more (an identification text): the answer goes on until the line
    // falls quiet.
    AtLeast,
};

// One request's answer: how many characters to wait for, how long, and what to do when it
// does not come in time.
struct ReplyWait {
    int count = 1;          // stop once the reply holds this many characters or more
    float seconds = 0.1f;   // the time-out
    WaitRule rule = WaitRule::Deadline;
    AnswerLength length = AnswerLength::Exact;
    // An answer that did not come in time is still owed: before the next request on the port the
    // link waits this long (from the end of the attempt) for it to come in, and discards it.
    float owedWait = 0;
    // Whether a reply that reached `count` is only handed over once the line has been quiet
    // after it, so that trailing characters make it longer (for an answer that must equal a text).
    bool checkEnd = false;
    // Whether the caller looks at the reply at all. One that nobody judges cannot be taken for
    // another request's, so an owed answer is not waited for before its request (the pending
    // input is still discarded).
    bool judged = true;
};

// A serial line to one device, on which a request is only ever answered by its own answer.
//
// The routines of the device protocols make their exchanges through it. Each exchange discards
// the pending input, writes the request and collects the reply until `count` characters have
// come or the wait's rule says stop. On a real line an answer can arrive late, split, or with
// more bytes than it should have, after the attempt that asked for it has given up; the link
// keeps such bytes from being taken for the answer to a later request:
//  - An answer owed by an attempt that ended without it (or an identification text that may go
//    on) is waited for before the next request on the same port, and discarded.
//  - A byte that arrives before the request can have reached the device (every byte takes ten
//    bit times or more on the line) is no answer to it and is dropped: the line is looked at just
//    before the first answer byte could come in, so a byte trailing the previous answer is told
//    apart without a pause.
//  - After any such stray byte, or an owed answer that never came, the line is under suspicion
//    for a while: then a reply is taken only once the line is quiet after it, so that a stray
//    answer running into a real one makes the reply too long and the attempt fails.
// On a healthy line none of this adds a pause.
//
// The link remembers the port it last talked to; its state is about that port, also across the
// port being closed and opened again (the rest of an answer still arrives after a reopen).
class DeviceLink {
public:
    DeviceLink(ISerialControl &serial, IClock &clock);

    ISerialControl &Serial() const { return serial_; }
    IClock &Clock() const { return clock_; }

    // One exchange on the open port: settles the line (owed answers, pending input), writes
    // `request` and collects the reply as `wait` says. Returns what was taken as the reply, which
    // may be shorter or longer than wait.count; the caller judges it.
    // SerialError from the control goes through to the caller.
    QByteArray Exchange(const QByteArray &request, const ReplyWait &wait);

    // Writes `request` as it is, with no flush before it and no reply read after it; its answer,
    // described by `answer`, is owed.
    void Send(const QByteArray &request, const ReplyWait &answer);

    // Seconds that one character takes on the line with the control's settings in force.
    double ByteSeconds() const;

private:
    void FollowPort();
    // Discards pending input and waits for what is owed; returns whether the line was unsettled.
    bool Settle(double bt, float seconds);
    // Goes on reading, from `got` bytes come so far, until at least `need` have come (waited for
    // until `needUntil`) and the line has then been quiet for `quiet` since the last byte (`last`
    // at first), or until `giveUp`; what comes is added to `into` when given. Returns the count.
    int Listen(int got, int need, double needUntil, double quiet, double last, double giveUp, QByteArray *into);
    QByteArray Collect(int requestSize, const ReplyWait &wait, double tw, double bt, bool checkEnd);
    void Owe(const QByteArray &reply, const ReplyWait &wait, double bt);
    bool Suspect() const;
    void Suspect(double seconds);

    ISerialControl &serial_;
    IClock &clock_;
    int16_t port_ = 0;
    int owedBytes_ = 0;       // bytes of an earlier answer still to come; -1: until the line is quiet
    double owedUntil_ = 0;    // monotonic time until which they are waited for
    double suspectUntil_ = 0; // monotonic time until which replies must end in a quiet line
    double suspectBeforeOwed_ = 0; // what it was before the owed answer raised it
};

// Waits `seconds` on the time of day: until it is later than t0 + seconds or earlier than t0.
void PauseFor(IClock &clock, double seconds);

// Rounds to the nearest whole number, halves to the even one.
double RoundHalfEven(double v);
