#pragma once

#include "serial/SerialControl.h"
#include "support/sim/Line.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <deque>
#include <functional>
#include <set>

class FakeClock;
namespace sim {
class DeviceModel;
}

// A serial control driven by a script, for protocol tests on a fake clock. WaitForInput
// advances the fake clock to the next byte that comes in or to the end of the wait, so waits
// cost no real time. What answers the writes:
//  - a device model (SetDevice; sim::MpiModel, sim::KeyModel): it answers each request, and
//    its replies come in as on a real line at the settings in force (sim::Line: character by
//    character, each one character time after the one before it, on the device's one sending
//    line), exactly as the same model answers on a pseudo-terminal;
//  - a responder (SetResponder): each write goes to it, and it returns the chunks of the reply,
//    each with the delay (seconds after the write) at which it becomes pending. Like a real
//    line, no chunk comes in before the request has crossed the line and the chunk's own bytes
//    have (one character time each), nor before the chunk ahead of it.
// With both, the device handles each write first; the responder then sees it (e.g. to record it
// or to make the port vanish), and its chunks come as well as the device's replies.
class ScriptedSerial : public ISerialControl {
public:
    struct Chunk {
        double delay;
        QByteArray bytes;
    };
    using Responder = std::function<QList<Chunk>(const QByteArray &written)>;

    explicit ScriptedSerial(FakeClock &clock, Responder responder = {});

    void SetResponder(Responder r) { responder_ = std::move(r); }
    // The device behind the port; it outlives the port.
    void SetDevice(sim::DeviceModel &device) { device_ = &device; }
    // Makes bytes pending `delay` seconds from now, without a write.
    void Inject(const QByteArray &bytes, double delay = 0);
    // Ports that exist; opening another raises SerialError. Empty set: every port exists.
    void SetExistingPorts(std::set<int> ports)
    {
        portExists_ = [ports](int n) { return ports.empty() || ports.count(n) > 0; };
    }
    // The same, asked at each opening.
    void SetPortExists(std::function<bool(int)> exists) { portExists_ = std::move(exists); }
    // When set, the next Input raises SerialError (a port that vanished while open).
    void VanishOnNextInput() { vanish_ = true; }

    void SetCommPort(int16_t n) override;
    int16_t CommPort() const override { return port_; }
    void SetSettings(const QString &settings) override;
    QString Settings() const override { return settings_; }
    void SetPortOpen(bool open) override;
    bool PortOpen() const override { return open_; }
    QByteArray Input() override;
    void Output(const QByteArray &bytes) override;
    void WaitForInput(int msecs) override;

    // What the program did, in order: every write (and when, on the clock's Elapsed() scale),
    // and "open COMn settings" / "close COMn".
    QList<QByteArray> writes;
    QList<double> writeTimes;
    QStringList events;
    QStringList settingsAtOpen;
    int inputCalls = 0;

private:
    void InjectAt(double at, const QByteArray &bytes);
    // Moves what the device's line has brought in by now to the pending input.
    void TakeFromLine();
    // One character's time between the program and the device (none when it answers at once).
    sim::Line::Nanos DeviceCharTime() const;

    struct Pending {
        double at; // on the clock's Elapsed() scale
        QByteArray bytes;
    };
    FakeClock &clock_;
    Responder responder_;
    sim::DeviceModel *device_ = nullptr;
    sim::Line line_; // on the clock's Elapsed() scale, in nanoseconds
    std::deque<Pending> pending_;
    std::function<bool(int)> portExists_;
    int16_t port_ = 1;
    QString settings_ = "9600,N,8,1";
    bool open_ = false;
    bool vanish_ = false;
};
