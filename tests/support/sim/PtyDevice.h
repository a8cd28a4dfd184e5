#pragma once

// A serial device simulated behind a Linux pseudo-terminal, for tests.
//
// The device owns a pty pair. The program under test opens the slave side by its path
// (SlavePath(), e.g. /dev/pts/7), typically through a link COM<n> in a ports folder
// (LinkAs()). A thread on the master side reads what the program writes, splits it into
// commands (TakeCommand), answers each one (Handle) and sends the reply on its schedule.
//
// Everything is logged with a timestamp and the line speed in force when the bytes arrived,
// so tests can check the wire traffic byte for byte and the baud rate the program set.
//
// Typical use in a test:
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
// The line runs at the speed the program set on the port: every character takes 10 bit times
// (about 0.52 ms at 19200 baud, 1.04 ms at 9600), both ways. A command counts as received once
// its last character would have crossed the line, and a reply goes out character by character,
// the first one after the command is in (plus the reply's delay), each one after the one before
// it. The device has one line to send on: a reply that falls due while another is being sent
// waits for it to end. So a late, split or too long reply reaches the program as it would from
// a real device.
//
// Thread safety: every public member may be called from any thread at any time.
// Times are seconds since the device was created (see Now()), on a monotonic clock.
//
// The base class is usable on its own: it treats each chunk it receives as one command and
// answers through SetResponder (silence when none is set); Send() pushes unsolicited bytes.

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

// One stretch of a reply, due `delayMs` after the previous stretch was due (the first stretch:
// after the command was received); it then goes out at line speed once the line is free.
struct ReplyPart {
    int delayMs = 0;
    QByteArray bytes;
};

// What the device sends back for one command. No parts means silence.
struct Reply {
    std::vector<ReplyPart> parts;

    static Reply Now(const QByteArray &bytes);
    static Reply After(int delayMs, const QByteArray &bytes);
    static Reply Silence() { return {}; }
    // Appends a stretch sent `gapMs` after the previous one: Reply::Now("ZE").Then(50, "NTROVA").
    Reply &Then(int gapMs, const QByteArray &bytes);

    QByteArray Bytes() const; // all stretches joined
    bool IsSilence() const { return parts.empty(); }
};

// Replaces the device's reply to one command. `command` is the command's bytes, `normal` what
// the device would have answered; the result is what is sent instead.
using ReplyOverride = std::function<Reply(const QByteArray &command, const Reply &normal)>;
// Chooses the commands an override applies to.
using CommandFilter = std::function<bool(const QByteArray &command)>;

// Ready-made overrides for the usual faults.
namespace Fault {
ReplyOverride Silence();                          // no reply at all
ReplyOverride Garbage(const QByteArray &bytes);   // these bytes instead of the reply
ReplyOverride TooShort(int missing = 1);          // the reply without its last `missing` bytes
ReplyOverride TooLong(const QByteArray &extra = "?"); // the reply with `extra` appended at once
ReplyOverride Split(int gapMs, int at = 1);       // first `at` bytes, the rest `gapMs` later
ReplyOverride Late(int delayMs);                  // the whole reply `delayMs` later than normal
} // namespace Fault

// Filters for OverrideNext.
CommandFilter StartsWith(const QByteArray &prefix);
CommandFilter Equals(const QByteArray &command);

// Bytes as the device read them off the line: one chunk per read on the master side.
struct RxChunk {
    double t = 0;    // arrival, seconds since the device was created
    int baud = 0;    // line speed the program had set when the chunk arrived (0: unknown)
    QByteArray bytes;
};

// One command as the device parsed it.
struct Command {
    double t = 0;            // arrival of its last byte
    int baud = 0;            // line speed in force then
    QByteArray bytes;
    bool recognised = true;  // false: bytes the device could not make sense of (no reply)
    Reply reply;             // what the device scheduled in answer (after any override)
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
    PtyDevice();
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
    // May be called from inside Handle or an override (the device stops after that command).
    // The device keeps its (hung-up) slave open until it is destroyed, so the kernel cannot
    // hand the same /dev/pts number to another pty meanwhile: the path stays dead.
    void Vanish();
    bool Vanished() const { return vanished_; }

    // Whether the program has the port open now. Like a real port, the device loses what it
    // sends while the port is closed, and closing the port discards input the program had
    // not read; so nothing carries over from one open of the port to the next.
    bool PortOpen() const;

    // --- Reply scripting ------------------------------------------------------------------
    // Base class only: the reply to each chunk received (subclasses answer by protocol).
    void SetResponder(std::function<Reply(const QByteArray &command)> responder);
    // A delay added before every reply's first stretch (default 0: a reply starts as soon as
    // its command is in).
    void SetReplyDelay(int ms);
    // The next `count` commands that `match` (every command when empty) get the reply of `f`
    // instead of the device's own. count < 0: every matching command until ClearOverrides.
    // The device still processes those commands as usual (a write still stores its value);
    // only the reply changes. Overrides apply in the order given; the first that matches a
    // command takes it.
    void OverrideNext(int count, ReplyOverride f, CommandFilter match = {});
    void ClearOverrides();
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
    void ClearLog();

    // Waits until `condition` holds (checked whenever the device logs something, and at least
    // every 10 ms) or `timeoutMs` passed; returns whether it holds. `condition` may call the
    // accessors above.
    bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 3000) const;
    bool WaitForCommands(int count, int timeoutMs = 3000) const;      // Commands().size() >= count
    bool WaitForReceived(int byteCount, int timeoutMs = 3000) const;  // ReceivedBytes().size() >= count
    bool WaitForSent(int byteCount, int timeoutMs = 3000) const;      // SentBytes().size() >= count (delivered)
    // Waits until every scheduled reply has been sent to the last character.
    bool WaitForIdle(int timeoutMs = 3000) const;

protected:
    // How many bytes at the start of `pending` form the next command.
    struct Take {
        int length = 0;          // 0: wait for more bytes
        bool recognised = true;  // false: drop those bytes as garbage, no reply
    };
    // Framing. Default: everything pending is one command. Runs on the device thread with the
    // device lock held.
    virtual Take TakeCommand(const QByteArray &pending);
    // The device's own reply to one recognised command. Default: the responder's reply, or
    // silence. Runs on the device thread with the device lock held; use Mutex() to guard
    // state that tests read or set.
    virtual Reply Handle(const QByteArray &command);

    // The device lock (recursive): hold it in accessors of subclass state.
    std::recursive_mutex &Mutex() const { return mutex_; }
    // Stops the device thread and closes the pty. Every subclass that overrides TakeCommand or
    // Handle calls this first thing in its destructor, so the thread never runs them on a
    // half-destroyed object. Idempotent.
    void Shutdown();

private:
    using SteadyClock = std::chrono::steady_clock;
    struct Scheduled {
        SteadyClock::time_point due;
        QByteArray bytes;
        quint64 seq;
    };
    struct OverrideRule {
        int count;
        ReplyOverride f;
        CommandFilter match;
    };

    void Run();
    void OnBytes(const QByteArray &bytes, int baud);
    void Dispatch(const QByteArray &bytes, bool recognised, int baud, SteadyClock::time_point in);
    void ScheduleReply(const Reply &reply, SteadyClock::time_point from);
    void SendDue();
    // When the device next has something to do on its line (max(): nothing).
    SteadyClock::time_point NextSend() const;
    // One character's time on the line at `baud` (9600 when unknown).
    static SteadyClock::duration CharTime(int baud);
    void LogSent(const QByteArray &bytes, bool delivered, SteadyClock::time_point t);
    bool ReadPortEvents();
    int BaudOf(int fd) const;
    void Wake() const;
    void Notify() const;
    void CloseMaster();
    void CloseFds();
    void StopThread();
    double SecondsSince(SteadyClock::time_point t) const;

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

    QByteArray pending_;
    SteadyClock::time_point lastRx_;
    SteadyClock::time_point rxLineFree_; // when the last received character was in
    // The stretch going out now, how much of it has gone, and when the next character starts.
    bool sending_ = false;
    Scheduled current_;
    int currentPos_ = 0;
    SteadyClock::time_point txNext_;
    QList<TxChunk> currentLog_; // what of the stretch went out so far
    int resyncGapMs_ = 500;
    int replyDelayMs_ = 0;
    std::vector<Scheduled> schedule_;
    quint64 nextSeq_ = 0;
    std::vector<OverrideRule> overrides_;
    std::function<Reply(const QByteArray &)> responder_;

    QList<RxChunk> received_;
    QList<Command> commands_;
    QList<TxChunk> sent_;
    QList<PortEvent> portEvents_;
};

// The requests of a log with each retry left out: an entry equal to the one right before it.
// The program may ask again whenever an answer did not come in time (a busy machine is enough),
// so tests that check what was asked, in which order, compare this.
template <class T>
QList<T> WithoutRetries(const QList<T> &log)
{
    QList<T> out;
    for (const T &entry : log) {
        if (out.isEmpty() || !(out.last() == entry))
            out.append(entry);
    }
    return out;
}

} // namespace sim
