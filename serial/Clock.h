#pragma once

#include <QtGlobal>

#include <functional>

// Time of day as the device waits measure it: seconds since local midnight, single precision.
// Behind an interface so that tests can step past midnight and run waits without real delays.
class IClock {
public:
    virtual ~IClock() = default;
    // Seconds since midnight, fractions included, read afresh at each call.
    virtual float TimeOfDay() = 0;
    // Blocks the calling thread for about `seconds` without processing window events.
    virtual void Sleep(double seconds) = 0;
    // Seconds on a steady clock with sub-millisecond resolution, for timing bytes on a line
    // (the time of day is too coarse for that and jumps at midnight). Only differences count.
    virtual double Monotonic() = 0;
};

class SystemClock : public IClock {
public:
    float TimeOfDay() override;
    void Sleep(double seconds) override;
    double Monotonic() override;

private:
    // The local time's offset from UTC, looked up again once a second: asking the system for the
    // local time on every reading costs a look at the time-zone file each time.
    qint64 offsetMs_ = 0;
    qint64 offsetUntilMs_ = 0;
};

// The clock that production code uses unless a test hands another one in.
IClock &DefaultClock();

// Waits `seconds` on the time of day: until it is later than t0 + seconds or earlier than t0
// (the clock passed midnight). Processes no window events. Each turn blocks through `turn`
// (given at most the seconds it may block) or, without one, sleeps.
void PauseFor(IClock &clock, double seconds, const std::function<void(double)> &turn = {});

// Rounds to the nearest whole number, halves to the even one.
double RoundHalfEven(double v);
