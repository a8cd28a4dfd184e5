#pragma once

#include <QByteArray>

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

struct ReplyWait {
    int count = 1;           // stop once the reply holds this many characters or more
    float seconds = 0.1f;    // the time-out
    WaitRule rule = WaitRule::Deadline;
    bool readFirst = false;  // the reply starts as one read of the pending input
};

// Collects input from `serial` into a reply until `wait` says stop; returns what came (which may
// be shorter or longer than `count`). Each turn blocks in the OS until input is pending or the
// time left has passed, so the wait costs no CPU and processes no window events.
// SerialError from the control goes through to the caller.
QByteArray CollectReply(ISerialControl &serial, IClock &clock, const ReplyWait &wait);

// Waits `seconds` on the time of day: until it is later than t0 + seconds or earlier than t0.
void PauseFor(IClock &clock, double seconds);

// Rounds to the nearest whole number, halves to the even one.
double RoundHalfEven(double v);
