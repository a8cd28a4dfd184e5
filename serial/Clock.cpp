#include "serial/Clock.h"

#include <QThread>
#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cmath>

float SystemClock::TimeOfDay()
{
    const qint64 utcMs = QDateTime::currentMSecsSinceEpoch();
    if (utcMs >= offsetUntilMs_ || utcMs < offsetUntilMs_ - 1000) {
        offsetMs_ = qint64(QDateTime::fromMSecsSinceEpoch(utcMs).offsetFromUtc()) * 1000;
        offsetUntilMs_ = utcMs + 1000;
    }
    constexpr qint64 kDayMs = 86400000;
    const qint64 ms = ((utcMs + offsetMs_) % kDayMs + kDayMs) % kDayMs;
    return static_cast<float>(ms / 1000.0);
}

void SystemClock::Sleep(double seconds)
{
    if (seconds > 0)
        QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
}

double SystemClock::Monotonic()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

IClock &DefaultClock()
{
    static SystemClock clock;
    return clock;
}

void PauseFor(IClock &clock, double seconds, const std::function<void(double)> &turn)
{
    const float t0 = clock.TimeOfDay();
    const double end = static_cast<double>(t0) + seconds;
    for (;;) {
        const float now = clock.TimeOfDay();
        if (now > end || now < t0)
            break;
        // At least a millisecond a turn: the single-precision time of day may sit on `end` for a
        // few milliseconds late in the day.
        const double block = std::clamp(end - now + 0.001, 0.001, 0.05);
        if (turn)
            turn(block);
        else
            clock.Sleep(block);
    }
}

double RoundHalfEven(double v)
{
    return std::nearbyint(v); // the default rounding mode rounds halves to even
}
