/*
 * Implements the clock interface on the system clock, with one shared instance from DefaultClock.
 */
#include "platform/Clock.h"

#include <QThread>
#include <QTime>

#include <chrono>

float SystemClock::TimeOfDay()
{
    // A float near 86400 holds steps of about 0.008 s, so late-day readings are coarse.
    return static_cast<float>(QTime::currentTime().msecsSinceStartOfDay() / 1000.0);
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
