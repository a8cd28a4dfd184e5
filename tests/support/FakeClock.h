#pragma once

#include "serial/Clock.h"

#include <functional>

// A clock that moves only when told: by Advance, by Sleep, and by `step` on every reading of the
// time of day. Its monotonic reading is the total time that has passed on it.
// Time wraps at midnight like the time of day does.
class FakeClock : public IClock {
public:
    explicit FakeClock(double start = 36000.0, double step = 0.0) : now_(start), step_(step) {}

    float TimeOfDay() override
    {
        const float t = static_cast<float>(now_);
        Advance(step_);
        ++reads_;
        return t;
    }
    // A sleep lasts its time, and `oversleep(seconds)` more when that is set (a busy machine).
    void Sleep(double seconds) override { Advance(seconds + (oversleep ? oversleep(seconds) : 0.0)); }
    double Monotonic() override { return elapsed_; }

    void Advance(double seconds)
    {
        if (seconds <= 0)
            return;
        now_ += seconds;
        elapsed_ += seconds;
        while (now_ >= 86400.0)
            now_ -= 86400.0;
    }
    void Set(double t) { now_ = t; }
    void SetStep(double step) { step_ = step; }
    double Now() const { return now_; }
    // Total time that has passed on this clock, midnight wraps not subtracted.
    double Elapsed() const { return elapsed_; }
    long Reads() const { return reads_; }

    std::function<double(double)> oversleep;

private:
    double now_;
    double step_;
    double elapsed_ = 0;
    long reads_ = 0;
};
