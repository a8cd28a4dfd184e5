#pragma once

// The timing of the serial line between the program and a simulated device, kept alike by both
// simulated ports: sim::PtyDevice in real time and ScriptedSerial on the fake clock. Times are
// seconds on the port's own clock.
//
// Every character takes one character time on the line, both ways, and crosses after the one
// before it. A request is in at the device once its last character is. The device has one line
// to send on: a stretch of a reply goes out once it is due and the line is free, character by
// character; of the stretches waiting, the one due first goes first, so a stretch that falls
// due while another is going out waits for it to end.

#include "support/sim/DeviceModel.h"

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <vector>

namespace sim {

class Line {
public:
    // One character's time at `baud`: 10 bit times (start bit, 8 data bits, stop bit, the
    // frame the program uses); 9600 baud when the speed is unknown.
    static double CharSeconds(int baud) { return 10.0 / (baud > 0 ? baud : 9600); }

    explicit Line(double start = 0) : toDevice_(start), toProgram_(start) {}

    // --- Program to device ----------------------------------------------------------------
    // `chars` characters written at `t`, `charSeconds` each. Returns when the last one is in.
    double Receive(double t, int chars, double charSeconds);

    // --- Device to program ----------------------------------------------------------------
    // The stretches of `reply`, the first due its delay after `from`, each next one its own
    // delay after the one before it.
    void Schedule(const Reply &reply, double from);
    // When the next character will be in at the program (infinity: nothing to send).
    double NextIn(double charSeconds) const;
    // The characters that are in at the program by `now`, in order: one piece per stretch, or
    // per part of a stretch when the rest is still on its way.
    struct Piece {
        QByteArray bytes;
        double firstIn = 0;   // when its first character was in
        double lastIn = 0;    // and its last
        bool endsStretch = false;
    };
    QList<Piece> Deliver(double now, double charSeconds);
    // Nothing scheduled and nothing going out.
    bool Idle() const { return schedule_.empty() && !sending_; }
    // Forgets what was scheduled and what is going out (the device went away).
    void Drop();

private:
    struct Stretch {
        double due = 0;
        QByteArray bytes;
        uint64_t seq = 0;
    };

    double toDevice_;   // when the last character sent to the device is in
    double toProgram_;  // when the last character sent to the program is in
    std::vector<Stretch> schedule_; // by due time, then in the order scheduled
    uint64_t nextSeq_ = 0;
    bool sending_ = false;
    Stretch current_;   // the stretch going out
    int sentOf_ = 0;    // how much of it has gone
};

} // namespace sim
