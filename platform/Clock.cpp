#include "platform/Clock.h"

#include <QThread>
#include <QTime>

float SystemClock::TimeOfDay()
{
    return static_cast<float>(QTime::currentTime().msecsSinceStartOfDay() / 1000.0);
}

void SystemClock::Sleep(double seconds)
{
    if (seconds > 0)
        QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
}

IClock &DefaultClock()
{
    static SystemClock clock;
    return clock;
}
