#pragma once

// The timing of the serial line between the program and a simulated device, kept alike by both
// simulated ports: sim::PtyDevice in real time and ScriptedSerial on the fake clock. Times are
// whole nanoseconds on the port's own clock, so that a gap comes out exactly as it was asked.
//
// Every character takes one character time on the line, both ways, and crosses after the one
// before it. A request is in at the device once its last character is. The device has one line
// to send on: a stretch of a reply goes out once it is due and the line is free, character by
// character; of the stretches waiting, the one due first goes first, so a stretch that falls
// due while another is going out waits for it to end. Answers do not interleave: once a reply
// has started, its later stretches go before any other reply's.
//
// A device that serves one request at a time starts on a request only when its answer to the
// one before has gone out; one that answers each request on its own clock starts at once, so a
// late answer can come after a later request's.

#include "support/sim/DeviceModel.h"

#include <QByteArray>
#include <QList>

#include <cmath>
#include <cstdint>
#include <vector>

namespace sim {

class Line {
public:
    using Nanos = int64_t;
    static constexpr Nanos kNever = INT64_MAX;

    // One character's time at `baud`: 10 bit times (start bit, 8 data bits, stop bit, the
    // frame the program uses); 9600 baud when the speed is unknown.
    static Nanos CharTime(int baud) { return 10'000'000'000LL / (baud > 0 ? baud : 9600); }
    static Nanos FromSeconds(double seconds) { return std::llround(seconds * 1e9); }
    static double Seconds(Nanos t) { return t / 1e9; }
    // One character's time on the link of `device` at `baud`: none when it answers at once.
    static Nanos CharTime(const DeviceModel &device, int baud) { return device.AnswersAtOnce() ? 0 : CharTime(baud); }

    explicit Line(Nanos start = 0) : toDevice_(start), toProgram_(start) {}

    // --- Program to device ----------------------------------------------------------------
    // `chars` characters written at `t`, `charTime` each. Returns when the last one is in.
    Nanos Receive(Nanos t, int chars, Nanos charTime);

    // --- Device to program ----------------------------------------------------------------
    // The stretches of `reply`, the first due its delay after `from`, each next one its own
    // delay after the one before it. `oneAtATime`: the device starts on it only once its last
    // answer has gone out (`charTime` a character, to tell when that is).
    void Schedule(const Reply &reply, Nanos from, Nanos charTime = 0, bool oneAtATime = false);
    // When the next character will be in at the program (kNever: nothing to send).
    Nanos NextIn(Nanos charTime) const;
    // The characters that are in at the program by `now`, in order: one piece per stretch, or
    // per part of a stretch when the rest is still on its way.
    struct Piece {
        QByteArray bytes;
        Nanos firstIn = 0;   // when its first character was in
        Nanos lastIn = 0;    // and its last
        bool endsStretch = false;
        uint64_t tag = 0;    // the tag of the reply part it belongs to
    };
    QList<Piece> Deliver(Nanos now, Nanos charTime);
    // Nothing scheduled and nothing going out.
    bool Idle() const { return schedule_.empty() && !sending_; }
    // Forgets what was scheduled and what is going out (the device went away).
    void Drop();

private:
    struct Stretch {
        Nanos due = 0;
        QByteArray bytes;
        uint64_t seq = 0;
        uint64_t reply = 0; // which reply it belongs to
        bool last = true;   // the reply's last stretch
        uint64_t tag = 0;
    };
    // The stretch to go out next, if any is waiting.
    std::vector<Stretch>::const_iterator Next() const;

    Nanos toDevice_;   // when the last character sent to the device is in
    Nanos toProgram_;  // when the last character sent to the program is in
    std::vector<Stretch> schedule_; // by due time, then in the order scheduled
    uint64_t nextSeq_ = 0;
    uint64_t nextReply_ = 1;
    uint64_t holding_ = 0;   // a reply that has started and has stretches still to go
    Nanos busyUntil_ = 0;    // a device serving one request at a time: when its last answer is out
    bool sending_ = false;
    Stretch current_;   // the stretch going out
    int sentOf_ = 0;    // how much of it has gone
};

} // namespace sim
