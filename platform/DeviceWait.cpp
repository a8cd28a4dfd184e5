#include "platform/DeviceWait.h"

#include "platform/Clock.h"
#include "platform/SerialControl.h"

#include <algorithm>
#include <cmath>

double RoundHalfEven(double v)
{
    return std::nearbyint(v); // the default rounding mode rounds halves to even
}

namespace {
// A turn blocks at most this long, so that a clock jumping back at midnight is seen soon.
constexpr int kMaxTurnMs = 50;

int MillisecondsLeft(double seconds)
{
    if (seconds <= 0)
        return 1;
    // One millisecond past the deadline so that the next test sees it passed.
    const int ms = static_cast<int>(std::ceil(seconds * 1000.0)) + 1;
    return ms < kMaxTurnMs ? ms : kMaxTurnMs;
}
} // namespace

QByteArray CollectReply(ISerialControl &serial, IClock &clock, const ReplyWait &wait)
{
    const float t0 = clock.TimeOfDay();
    QByteArray reply;
    if (wait.readFirst)
        reply = serial.Input();

    switch (wait.rule) {
    case WaitRule::Deadline: {
        const float deadline = static_cast<float>(t0 + wait.seconds);
        for (;;) {
            if (reply.size() >= wait.count)
                break;
            const float now = clock.TimeOfDay();
            if (now > deadline)
                break;
            if (clock.TimeOfDay() < t0)
                break;
            serial.WaitForInput(MillisecondsLeft(static_cast<double>(deadline) - now));
            reply += serial.Input();
        }
        break;
    }
    case WaitRule::AbsElapsed: {
        double elapsed = 0;
        while (!(reply.size() >= wait.count || elapsed > wait.seconds)) {
            serial.WaitForInput(MillisecondsLeft(wait.seconds - elapsed));
            reply += serial.Input();
            elapsed = std::fabs(static_cast<double>(clock.TimeOfDay()) - t0);
        }
        break;
    }
    case WaitRule::RoundedElapsed: {
        double raw = 0;
        double elapsed = 0;
        while (reply.size() < wait.count && elapsed <= wait.seconds) {
            // The rounded difference passes `seconds` half a second after it.
            serial.WaitForInput(MillisecondsLeft(wait.seconds + 0.5 - raw));
            reply += serial.Input();
            raw = std::fabs(static_cast<double>(clock.TimeOfDay()) - t0);
            elapsed = RoundHalfEven(raw);
        }
        break;
    }
    }
    return reply;
}

void PauseFor(IClock &clock, double seconds)
{
    const float t0 = clock.TimeOfDay();
    const double end = static_cast<double>(t0) + seconds;
    for (;;) {
        const float now = clock.TimeOfDay();
        if (now > end || now < t0)
            break;
        clock.Sleep(std::min(end - now + 0.001, kMaxTurnMs / 1000.0));
    }
}
