#pragma once

// A serial device simulated behind a Linux pseudo-terminal, for tests.
//
// The device owns a pty pair. The program under test opens the slave side by its path
// (SlavePath(), e.g. /dev/pts/7), typically through a link COM<n> in a ports folder
// (LinkAs()). A thread on the master side reads what the program writes, hands it to the
// device's model (DeviceModel.h), which frames it into requests and answers each one, and sends
// each reply on its schedule.
//
// Everything is logged with a timestamp and the line speed in force when the bytes arrived,
// so tests can check the wire traffic byte for byte and the baud rate the program set.
//
// Typical use in a test, with a model on the pty (Simulator<Model> below):
//
//     sim::KeySimulator key;                        // or MpiSimulator, or a bare PtyDevice
//     key.LinkAs(portsDir + "/COM3");               // PortTable(portsDir) now has port 3
//     key.OverrideNext(1, sim::Fault::Silence());   // the next command gets no reply
//     ... run the program code ...
//     QVERIFY(key.WaitForCommands(2));
//     QCOMPARE(key.CommandBytes(), (QList<QByteArray>{"&IC", "&ON"}));
//     QCOMPARE(key.Commands().first().baud, 19200);
//
// The device sees the program open and close the port and behaves like a real line: replies
// sent while the port is closed are lost (logged as not delivered), and input the program
// left unread is discarded when it closes the port.
//
// The line runs at the speed the program set on the port and keeps the timing of sim::Line:
// every character takes 10 bit times (about 0.52 ms at 19200 baud, 1.04 ms at 9600), both
// ways; a command counts as received once its last character would have crossed the line, and
// a reply goes out character by character, the first one after the command is in (plus the
// reply's delay), each one after the one before it, on the device's one sending line. So a
// late, split or too long reply reaches the program as it would from a real device.
//
// Thread safety: every public member may be called from any thread at any time.
// Times are seconds since the device was created (see Now()), on a monotonic clock.
//
// A bare PtyDevice has a silent model: each chunk it receives is one command, never answered;
// Send() pushes unsolicited bytes.

#include "support/sim/DeviceModel.h"
#include "support/sim/Line.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

// Bytes as the device read them off the line: one chunk per read on the master side.
struct RxChunk {
    double t = 0;    // arrival, seconds since the device was created
    int baud = 0;    // line speed the program had set when the chunk arrived (0: unknown)
    QByteArray bytes;
};

// One command as the device's model framed it (its bytes, whether it was recognised, the reply
// scheduled in answer), when and at which speed it came in.
struct Command : Request {
    double t = 0;            // arrival of its last byte
    int baud = 0;            // line speed in force then
};

// Bytes the device sent: one entry per stretch of a reply (two when the port was closed or
// opened while the stretch went out).
struct TxChunk {
    double t = 0;    // when its first character had crossed the line
    QByteArray bytes;
    bool delivered = true; // false: sent while the program had the port closed, so lost
};

// The program opening or closing the port (its slave path).
struct PortEvent {
    double t = 0;
    bool open = false;
};

class PtyDevice {
public:
    // A silent device.
    PtyDevice();
    // The device `model` describes; the model outlives the device.
    explicit PtyDevice(DeviceModel &model);
    virtual ~PtyDevice();
    PtyDevice(const PtyDevice &) = delete;
    PtyDevice &operator=(const PtyDevice &) = delete;

    // --- The port -------------------------------------------------------------------------
    // The slave side's path, e.g. "/dev/pts/7". Stays the same for the device's life. Once the
    // device is destroyed the kernel may reuse the number: remove links to it with the device.
    QString SlavePath() const { return slavePath_; }
    // Creates a symbolic link at `linkPath` pointing to the slave (replacing a link that is
    // there). The link stays when the device vanishes or is destroyed. False on failure.
    bool LinkAs(const QString &linkPath) const;
    // The line speed the program has set on the port now (9600, 19200, ...; 0 when unknown
    // or vanished).
    int Baud() const;
    // Seconds since the device was created (the time scale of every log entry).
    double Now() const;

    // Makes the port disappear: the pty is closed, the slave path no longer exists (so opening
    // it fails) and a program holding the port open gets errors on its reads and writes.
    // Pending replies are dropped; the log stays readable. Cannot be undone.
    // May be called from inside the model or an override (the device stops after that command).
    // The device keeps its (hung-up) slave open until it is destroyed, so the kernel cannot
    // hand the same /dev/pts number to another pty meanwhile: the path stays dead.
    void Vanish();
    bool Vanished() const { return vanished_; }

    // Whether the program has the port open now. Like a real port, the device loses what it
    // sends while the port is closed, and closing the port discards input the program had
    // not read; so nothing carries over from one open of the port to the next.
    bool PortOpen() const;

    // --- Sending ----------------------------------------------------------------------------
    // Sends bytes that answer nothing, `delayMs` from now (lost if the port is closed then).
    void Send(const QByteArray &bytes, int delayMs = 0);
    // Bytes of an unfinished command are dropped (logged as unrecognised) when no further byte
    // comes within this gap. Default 500 ms.
    void SetResyncGap(int ms);

    // --- Log ------------------------------------------------------------------------------
    QList<RxChunk> Received() const;
    QByteArray ReceivedBytes() const;     // every byte received, joined
    QList<Command> Commands() const;
    QList<QByteArray> CommandBytes() const; // the bytes of each command, in order
    QList<TxChunk> Sent() const;
    QByteArray SentBytes() const;         // the delivered bytes, joined
    QList<PortEvent> PortEvents() const;  // every open and close of the port by the program
    void ClearLog();                      // this log and the model's

    // Waits until `condition` holds (checked whenever the device logs something, and at least
    // every 10 ms) or `timeoutMs` passed; returns whether it holds. `condition` may call the
    // accessors above.
    bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 3000) const;
    bool WaitForCommands(int count, int timeoutMs = 3000) const;      // Commands().size() >= count
    bool WaitForReceived(int byteCount, int timeoutMs = 3000) const;  // ReceivedBytes().size() >= count
    bool WaitForSent(int byteCount, int timeoutMs = 3000) const;      // SentBytes().size() >= count (delivered)
    // Waits until every scheduled reply has been sent to the last character.
    bool WaitForIdle(int timeoutMs = 3000) const;

private:
    using SteadyClock = std::chrono::steady_clock;

    explicit PtyDevice(DeviceModel *model); // null: a silent model of its own
    // Stops the device thread and closes the pty. Idempotent.
    void Shutdown();
    void Run();
    void OnBytes(const QByteArray &bytes, int baud);
    void Dispatch(const Request &request, int baud, Line::Nanos in);
    void ScheduleReply(const Reply &reply, Line::Nanos from);
    void SendDue();
    // When the next character the device sends will be in (Line::kNever: nothing to send).
    Line::Nanos NextSend() const;
    void LogSent(const QByteArray &bytes, bool delivered, Line::Nanos t);
    bool ReadPortEvents();
    int BaudOf(int fd) const;
    void Wake() const;
    void Notify() const;
    void CloseMaster();
    void CloseFds();
    void StopThread();
    double SecondsSince(SteadyClock::time_point t) const;
    Line::Nanos LineNow() const; // now on the line's scale (nanoseconds since creation)

    std::unique_ptr<DeviceModel> silent_; // the model of a bare device
    DeviceModel &model_;
    mutable std::recursive_mutex mutex_;
    mutable std::condition_variable_any changed_;
    const SteadyClock::time_point start_;
    int master_ = -1;
    int slave_ = -1;
    int wakeRead_ = -1, wakeWrite_ = -1;
    int notify_ = -1; // inotify on the slave path: the program's opens and closes
    int openCount_ = 0;
    QString slavePath_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> vanished_{false};

    SteadyClock::time_point lastRx_;
    Line line_; // both ways
    QList<TxChunk> currentLog_; // what of the stretch going out went out so far
    int resyncGapMs_ = 500;

    QList<RxChunk> received_;
    QList<Command> commands_;
    QList<TxChunk> sent_;
    QList<PortEvent> portEvents_;
};

// A device model on a pseudo-terminal: the model's state, faults and log together with the
// port's (e.g. MpiSimulator.h, KeySimulator.h).
template <class Model>
class Simulator : public Model, public PtyDevice {
public:
    Simulator() : PtyDevice(static_cast<DeviceModel &>(*this)) {}
    using PtyDevice::ClearLog; // both logs
};

} // namespace sim
