#pragma once

#include "serial/SerialControl.h"
#include "support/sim/Line.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <deque>
#include <functional>
#include <set>
#include <vector>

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
//
// A machine (SetMachine) may stand between the line and the program: an adapter that hands bytes
// over late and in pieces, waits that wake up late and reads that cost time. Without one, every
// byte is there to read as soon as it is in and nothing costs time. With recording on, every byte
// that comes in is logged with when it arrived, when it could be read, when it was read and the
// tag of the reply part (or Inject) it came from.
class ScriptedSerial : public ISerialControl {
public:
    struct Chunk {
        double delay;
        QByteArray bytes;
    };
    using Responder = std::function<QList<Chunk>(const QByteArray &written)>;

    struct Machine {
        // Seconds the adapter holds a byte of the device's line before it can be read, asked per
        // byte. Bytes are handed over in the order they arrived.
        std::function<double()> handOver;
        // Whether the byte arriving at `arrived` is handed over with the ones before it, at
        // `together` (asked per byte after the first of a batch): pieces of several bytes.
        std::function<bool(double arrived, double together)> join;
        // Seconds that a wait which blocks wakes up after its bytes or its time.
        std::function<double()> lateWakeup;
        // Seconds that each read takes, asked once before and once after it takes the bytes.
        std::function<double()> inputCost;
    };

    // One byte as it came in (times on the clock's Elapsed() scale).
    struct Arrival {
        char byte = 0;
        double onLine = 0;     // when it arrived at the port
        double handedOver = 0; // from when a read could take it
        double taken = -1;     // when a read took it (-1: never)
        uint64_t tag = 0;      // sim::ReplyPart::tag, or Inject's tag
    };

    explicit ScriptedSerial(FakeClock &clock, Responder responder = {});

    void SetResponder(Responder r) { responder_ = std::move(r); }
    // The device behind the port; it outlives the port.
    void SetDevice(sim::DeviceModel &device) { device_ = &device; }
    // Makes bytes pending `delay` seconds from now, without a write (`tag` for the log).
    void Inject(const QByteArray &bytes, double delay = 0, uint64_t tag = 0);
    void SetMachine(Machine machine) { machine_ = std::move(machine); }
    // Logs every byte that comes in (Arrivals) and when each request the device framed was in.
    void SetRecording(bool on) { recording_ = on; }
    const std::vector<Arrival> &Arrivals() const { return arrivals_; }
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
    // With recording: when each request the device framed was in at it, in the device's order.
    QList<double> requestIn;

private:
    // `logged`: the index in arrivals_ of the first of the bytes (-1: not logged).
    void InjectAt(double at, const QByteArray &bytes, int64_t logged = -1);
    int64_t Log(const QByteArray &bytes, double onLine, uint64_t tag);
    // Hands a piece that came off the device's line over to the pending input, byte by byte
    // through the machine's adapter.
    void HandOver(const sim::Line::Piece &piece, sim::Line::Nanos charTime);
    // Moves what the device's line has brought in by now to the pending input.
    void TakeFromLine();
    // One character's time between the program and the device (none when it answers at once).
    sim::Line::Nanos DeviceCharTime() const;

    struct Pending {
        double at; // on the clock's Elapsed() scale
        QByteArray bytes;
        int64_t logged = -1;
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
    Machine machine_;
    bool recording_ = false;
    std::vector<Arrival> arrivals_;
    double lastHandOver_ = 0;
};
