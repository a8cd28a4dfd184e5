#pragma once

#include "serial/Clock.h"
#include "serial/SerialControl.h"

#include <QList>

// A serial control that forwards every call to one that the test keeps, so that a window can own
// "its" control (and destroy it) while the test still reads the real one afterwards. Records the
// time of day of every write when given a clock.
class SerialProxy : public ISerialControl {
public:
    explicit SerialProxy(ISerialControl &target, IClock *clock = nullptr) : target_(target), clock_(clock) {}

    void SetCommPort(int16_t n) override { target_.SetCommPort(n); }
    int16_t CommPort() const override { return target_.CommPort(); }
    void SetSettings(const QString &s) override { target_.SetSettings(s); }
    QString Settings() const override { return target_.Settings(); }
    void SetPortOpen(bool open) override { target_.SetPortOpen(open); }
    bool PortOpen() const override { return target_.PortOpen(); }
    QByteArray Input() override { return target_.Input(); }
    void Output(const QByteArray &bytes) override
    {
        target_.Output(bytes);
        if (clock_)
            (*writeTimes) << clock_->TimeOfDay();
    }
    void WaitForInput(int msecs) override { target_.WaitForInput(msecs); }

    // Shared with the test, which outlives the proxy.
    QList<float> *writeTimes = &ownTimes_;

private:
    ISerialControl &target_;
    IClock *clock_;
    QList<float> ownTimes_;
};
