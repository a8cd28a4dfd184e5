/*
 * Runs a simulated serial device on the master side of a pty. The constructor opens the pty pair,
 * a wake pipe and an inotify watch on the slave path, then starts a thread in Run(). Run() sleeps
 * in ppoll until one of three things happens: bytes arrive, a wake byte arrives, an open or close
 * event comes, or the next reply character falls due. Under mutex_ it then reads the input and the
 * port events, feeds the bytes to the model through OnBytes, drops a stale partial command and
 * writes the due characters through SendDue. The accessors copy the logs under the same recursive
 * mutex, and WaitFor re-tests its condition each time changed_ is notified.
 */
#include "support/sim/PtyDevice.h"

#include <QFile>
#include <QPair>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace sim {

// --- PtyDevice --------------------------------------------------------------------------------

namespace {

// Maps a termios speed constant to bits per second. Any speed not listed, B0 included, gives 0,
// which BaudOf treats as unknown.
int SpeedToBaud(speed_t s)
{
    switch (s) {
    case B50: return 50;
    case B75: return 75;
    case B110: return 110;
    case B134: return 134;
    case B150: return 150;
    case B200: return 200;
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B1800: return 1800;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    default: return 0;
    }
}

// Keeps the existing flags and adds O_NONBLOCK, so a read on an empty master returns at once; the
// drain loops in Run() rely on that to end at n <= 0.
void SetNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

} // namespace

// A null model makes the pointer constructor give the device a silent model of its own.
PtyDevice::PtyDevice() : PtyDevice(nullptr) {}

PtyDevice::PtyDevice(DeviceModel &model) : PtyDevice(&model) {}

// silent_ is declared before model_, so it is already built when model_ binds to *silent_ for a
// null model. The pty starts raw at 9600 baud with CLOCAL, so modem control lines play no part.
PtyDevice::PtyDevice(DeviceModel *model)
    : silent_(model ? nullptr : std::make_unique<DeviceModel>()), model_(model ? *model : *silent_),
      start_(SteadyClock::now()), lastRx_(start_)
{
    // openpty writes the slave's path into `name`, e.g. /dev/pts/7, which is then kept in
    // slavePath_ and used for the inotify watch.
    char name[128] = {};
    termios tio{};
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    if (openpty(&master_, &slave_, name, &tio, nullptr) != 0)
        throw std::runtime_error(std::string("openpty failed: ") + std::strerror(errno));
    slavePath_ = QString::fromLocal8Bit(name);
    // FD_CLOEXEC keeps processes the test starts from inheriting either end of the pty.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    SetNonBlocking(master_);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        // A throwing constructor runs no destructor, so the pty ends are closed here by hand
        // before the exception leaves.
        CloseFds();
        throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    // The device's own slave is open already, so the watch sees only the program's opens.
    notify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify_ < 0 || inotify_add_watch(notify_, name, IN_OPEN | IN_CLOSE) < 0) {
        CloseFds();
        throw std::runtime_error(std::string("inotify failed: ") + std::strerror(errno));
    }
    // The thread starts last, once every descriptor it polls exists.
    thread_ = std::thread([this] { Run(); });
}

// The pipe and inotify descriptors are closed only after Shutdown has joined the thread, because
// Run() polls them until it returns.
PtyDevice::~PtyDevice()
{
    Shutdown();
    ::close(wakeRead_);
    ::close(wakeWrite_);
    if (notify_ >= 0)
        ::close(notify_);
}

void PtyDevice::Shutdown()
{
    StopThread();
    CloseFds();
}

// stop_ alone would not end a ppoll already waiting, so a wake byte follows it. The join is
// skipped on the device thread itself, where std::thread::join would throw.
void PtyDevice::StopThread()
{
    stop_ = true;
    Wake();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

// Besides closing, this drops every reply still scheduled on the line and moves the partly sent
// stretch into sent_, so the log keeps what went out before the close.
void PtyDevice::CloseMaster()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Closing the master removes the slave's node and hangs up whoever holds the slave open.
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
    line_.Drop();
    sent_ += currentLog_;
    currentLog_.clear();
}

// CloseMaster takes the recursive mutex on its own, then the slave is closed under it as well.
void PtyDevice::CloseFds()
{
    CloseMaster();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (slave_ >= 0)
        ::close(slave_);
    slave_ = -1;
}

// vanished_ is set first so that ScheduleReply and Dispatch stop scheduling at once. From another
// thread the device thread is joined before the master is closed, so Run() is not using the
// descriptor. The slave stays open until CloseFds in the destructor.
void PtyDevice::Vanish()
{
    vanished_ = true;
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
        // Called from a handler: the device thread closes the pty when it leaves its loop.
        stop_ = true;
        return;
    }
    StopThread();
    CloseMaster();
    Notify();
}

// QFile::link does not overwrite an existing entry, so whatever is at linkPath is removed first.
bool PtyDevice::LinkAs(const QString &linkPath) const
{
    QFile::remove(linkPath);
    return QFile::link(slavePath_, linkPath);
}

// Prefers the output speed and falls back to the input speed. For example, out B19200 and in B9600
// gives 19200, and out B0 with in B9600 gives 9600. A closed fd (-1) or a failing tcgetattr gives
// 0.
int PtyDevice::BaudOf(int fd) const
{
    if (fd < 0)
        return 0;
    termios tio{};
    // On a pty master this reads the slave's settings: the ones the program set.
    if (tcgetattr(fd, &tio) != 0)
        return 0;
    const int in = SpeedToBaud(cfgetispeed(&tio));
    const int out = SpeedToBaud(cfgetospeed(&tio));
    return out != 0 ? out : in;
}

int PtyDevice::Baud() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The lock matters because CloseMaster may set master_ to -1 on another thread.
    return BaudOf(master_);
}

double PtyDevice::Now() const
{
    return SecondsSince(SteadyClock::now());
}

double PtyDevice::SecondsSince(SteadyClock::time_point t) const
{
    return std::chrono::duration<double>(t - start_).count();
}

// Same origin as SecondsSince, so Line's nanoseconds and the log's seconds agree: 1'500'000'000 ns
// is 1.5 s.
Line::Nanos PtyDevice::LineNow() const
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - start_).count();
}

void PtyDevice::Wake() const
{
    // The byte's value does not matter. A failed write (pipe full) is ignored, since a full pipe
    // already makes ppoll return.
    if (wakeWrite_ >= 0) {
        const char c = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &c, 1);
    }
}

void PtyDevice::Notify() const
{
    changed_.notify_all();
}

void PtyDevice::SetResyncGap(int ms)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    resyncGapMs_ = ms;
}

void PtyDevice::Send(const QByteArray &bytes, int delayMs)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // The reply is scheduled under the lock and the thread is woken after it, so Run()
        // recomputes its timeout with the new character.
        ScheduleReply(Reply::After(delayMs, bytes), LineNow());
    }
    Wake();
}

void PtyDevice::ScheduleReply(const Reply &reply, Line::Nanos from)
{
    // Once vanished nothing new is scheduled, in keeping with the replies CloseMaster dropped.
    if (!vanished_)
        line_.Schedule(reply, from);
}

void PtyDevice::Dispatch(const Request &request, int baud, Line::Nanos in)
{
    // Copies the Request part into a Command and adds the arrival time and baud. Only a recognised
    // request schedules its reply, from `in`, at this baud's character time. Every request is
    // logged, so unrecognised ones still appear in Commands().
    Command c;
    static_cast<Request &>(c) = request;
    c.t = Line::Seconds(in);
    c.baud = baud;
    if (request.recognised && !vanished_)
        line_.Schedule(request.reply, in, Line::CharTime(model_, baud), model_.OneAtATime());
    commands_.append(c);
}

void PtyDevice::OnBytes(const QByteArray &bytes, int baud)
{
    // The chunk is logged raw, and lastRx_ restarts the resync gap.
    const Line::Nanos now = LineNow();
    received_.append({Line::Seconds(now), baud, bytes});
    lastRx_ = SteadyClock::now();
    // The characters cross the line one after the other, from when they were written.
    const Line::Nanos ct = Line::CharTime(model_, baud);
    // `in` is the time line_.Receive gives for this chunk's last character.
    const Line::Nanos in = line_.Receive(now, int(bytes.size()), ct);
    model_.Receive(bytes);
    // stop_ ends the framing early when a model handler called Vanish, leaving later requests
    // unframed.
    while (!stop_) {
        const std::optional<Request> request = model_.NextRequest();
        if (!request)
            break;
        // The command is in when its last character is; the ones still pending come after it.
        Dispatch(*request, baud, in - ct * model_.PendingBytes());
    }
}

bool PtyDevice::ReadPortEvents()
{
    bool any = false;
    // Each record is a fixed inotify_event header followed by e->len name bytes, so p advances by
    // both.
    alignas(inotify_event) char buf[1024];
    for (;;) {
        const ssize_t n = ::read(notify_, buf, sizeof buf);
        if (n <= 0)
            break;
        for (char *p = buf; p < buf + n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(p);
            p += sizeof(inotify_event) + e->len;
            const double t = Now();
            if (e->mask & IN_OPEN) {
                // openCount_ counts the program's opens not yet closed, and only the 0 to 1 and 1
                // to 0 changes are logged. Two overlapping opens therefore give one open event
                // and, after both closes, one close event.
                if (openCount_++ == 0)
                    portEvents_.append({t, true});
                any = true;
            }
            // A close without a counted open (openCount_ already 0) is ignored.
            if ((e->mask & IN_CLOSE) && openCount_ > 0) {
                if (--openCount_ == 0) {
                    // The last close of a real port discards what its reader left unread.
                    if (slave_ >= 0)
                        tcflush(slave_, TCIFLUSH);
                    portEvents_.append({t, false});
                }
                any = true;
            }
        }
    }
    return any;
}

bool PtyDevice::PortOpen() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A vanished port reads as closed even while openCount_ is above zero.
    return openCount_ > 0 && !vanished_;
}

void PtyDevice::LogSent(const QByteArray &bytes, bool delivered, Line::Nanos t)
{
    // One entry per stretch, or one per run of characters that went out (or were lost) alike.
    if (!currentLog_.isEmpty() && currentLog_.last().delivered == delivered)
        currentLog_.last().bytes += bytes;
    else
        currentLog_.append({Line::Seconds(t), bytes, delivered});
}

Line::Nanos PtyDevice::NextSend() const
{
    // Uses the baud the program has set now, so a speed change alters the pace of characters not
    // yet sent. The caller holds the lock.
    return line_.NextIn(Line::CharTime(model_, BaudOf(master_)));
}

void PtyDevice::SendDue()
{
    // After CloseMaster there is nothing to write to, and line_ was already dropped.
    if (master_ < 0)
        return;
    // Every character whose time on the line is over by now goes out, in one write per stretch.
    for (const Line::Piece &piece : line_.Deliver(LineNow(), Line::CharTime(model_, BaudOf(master_)))) {
        if (!piece.bytes.isEmpty()) {
            // Nobody listening: the characters go nowhere, as on a real line.
            const bool delivered = openCount_ > 0 && ::write(master_, piece.bytes.constData(), size_t(piece.bytes.size())) >= 0;
            LogSent(piece.bytes, delivered, piece.firstIn);
        }
        // Entries reach sent_ only when their stretch ends (or the master closes), so Sent() and
        // SentBytes() do not show a reply still going out.
        if (piece.endsStretch) {
            sent_ += currentLog_;
            currentLog_.clear();
        }
    }
}

void PtyDevice::Run()
{
    char buf[4096];
    while (!stop_) {
        // Sleep until the next character is due on the line (to the microsecond), or an unfinished
        // command is to be dropped, or something happens.
        timespec timeout{1, 0};
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            Line::Nanos next = NextSend();
            // While a partial command waits, the loop must also wake when the resync gap runs out.
            // For example, a last byte at 2.0 s with the 500 ms gap gives a deadline of
            // 2'500'000'000 ns.
            if (model_.PendingBytes() > 0)
                next = std::min(next, std::chrono::duration_cast<std::chrono::nanoseconds>(lastRx_ - start_).count()
                                          + resyncGapMs_ * Line::Nanos(1'000'000));
            // An overdue deadline gives a zero timeout, anything further is capped at 1 s, and
            // kNever keeps the 1 s default.
            if (next != Line::kNever) {
                const auto ns = std::clamp<long long>(next - LineNow(), 0, 1000000000LL);
                timeout = {time_t(ns / 1000000000LL), long(ns % 1000000000LL)};
            }
        }
        // After CloseMaster master_ is -1, and ppoll ignores negative descriptors, so the loop
        // then waits on the pipe and inotify only.
        pollfd fds[3] = {{master_, POLLIN, 0}, {wakeRead_, POLLIN, 0}, {notify_, POLLIN, 0}};
        const int r = ::ppoll(fds, 3, &timeout, nullptr);
        // EINTR just goes round again; any other poll error ends the thread.
        if (r < 0 && errno != EINTR)
            break;
        if (stop_)
            break;
        // The pipe is drained so that one Wake() does not keep ppoll returning at once.
        if (r > 0 && (fds[1].revents & POLLIN)) {
            char drain[64];
            while (::read(wakeRead_, drain, sizeof drain) > 0) {
            }
        }
        bool logged = false;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            // Read what came, then the opens and closes, then answer: every open or close that
            // happened before the program wrote these bytes is then known (and its discarding
            // of unread input done) before the reply goes out.
            QList<QPair<QByteArray, int>> chunks;
            if (r > 0 && (fds[0].revents & POLLIN)) {
                for (;;) {
                    const ssize_t n = ::read(master_, buf, sizeof buf);
                    if (n <= 0)
                        break;
                    // Each chunk carries the baud read right after it, which is what RxChunk and
                    // Command report.
                    chunks.append({QByteArray(buf, int(n)), BaudOf(master_)});
                }
            }
            logged |= ReadPortEvents();
            // stop_ is checked between chunks, so a Vanish from a handler stops the rest.
            for (const auto &chunk : chunks) {
                if (stop_)
                    break;
                OnBytes(chunk.first, chunk.second);
                logged = true;
            }
            // Dispatched at the current time, since the dropped bytes complete nothing.
            if (!stop_ && model_.PendingBytes() > 0
                && SteadyClock::now() >= lastRx_ + std::chrono::milliseconds(resyncGapMs_)) {
                // An unfinished command that was never completed: drop it.
                if (const std::optional<Request> dropped = model_.DropPending())
                    Dispatch(*dropped, BaudOf(master_), LineNow());
                logged = true;
            }
            if (!stop_) {
                // A grown sent_ means a stretch finished, which is worth a Notify.
                const int before = sent_.size();
                SendDue();
                logged |= sent_.size() != before;
            }
        }
        // Waiters are notified after the lock is released, so they can take it straight away.
        if (logged)
            Notify();
    }
    // After a Vanish from a handler only stop_ was set, so the thread closes the master itself
    // here. The final Notify wakes waiters in every case.
    if (vanished_)
        CloseMaster();
    Notify();
}

// --- Log --------------------------------------------------------------------------------------

namespace {
// The bytes of the entries of a log that `keep` accepts, joined.
template <class Entry, class Keep>
QByteArray Joined(const QList<Entry> &log, Keep keep)
{
    QByteArray all;
    for (const Entry &e : log) {
        if (keep(e))
            all += e.bytes;
    }
    return all;
}
} // namespace

// Each accessor returns a copy made under the lock, so the caller can keep it while the thread
// appends.
QList<RxChunk> PtyDevice::Received() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return received_;
}

QByteArray PtyDevice::ReceivedBytes() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return Joined(received_, [](const RxChunk &) { return true; });
}

QList<Command> PtyDevice::Commands() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return commands_;
}

QList<QByteArray> PtyDevice::CommandBytes() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    QList<QByteArray> out;
    for (const Command &c : commands_)
        out << c.bytes;
    return out;
}

QList<TxChunk> PtyDevice::Sent() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return sent_;
}

QByteArray PtyDevice::SentBytes() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Bytes still in currentLog_ are not counted until their stretch ends.
    return Joined(sent_, [](const TxChunk &c) { return c.delivered; });
}

QList<PortEvent> PtyDevice::PortEvents() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return portEvents_;
}

void PtyDevice::ClearLog()
{
    // Neither the line's schedule nor the stretch going out is touched, so a reply in progress
    // still lands in sent_ after the clear.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    received_.clear();
    commands_.clear();
    sent_.clear();
    portEvents_.clear();
    model_.ClearLog();
}

bool PtyDevice::WaitFor(const std::function<bool()> &condition, int timeoutMs) const
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    // Holding the recursive mutex while testing lets `condition` call the locking accessors on
    // this same thread. wait_for releases the mutex while it sleeps, and the 10 ms cap re-tests
    // changes that come without a Notify. A timeout of 0 tests once.
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    for (;;) {
        if (condition())
            return true;
        const auto now = SteadyClock::now();
        if (now >= deadline)
            return false;
        changed_.wait_for(lock, std::min<SteadyClock::duration>(deadline - now, std::chrono::milliseconds(10)));
    }
}

bool PtyDevice::WaitForCommands(int count, int timeoutMs) const
{
    return WaitFor([&] { return commands_.size() >= count; }, timeoutMs);
}

bool PtyDevice::WaitForReceived(int byteCount, int timeoutMs) const
{
    return WaitFor([&] { return ReceivedBytes().size() >= byteCount; }, timeoutMs);
}

bool PtyDevice::WaitForSent(int byteCount, int timeoutMs) const
{
    return WaitFor([&] { return SentBytes().size() >= byteCount; }, timeoutMs);
}

bool PtyDevice::WaitForIdle(int timeoutMs) const
{
    // line_ is read under the lock that WaitFor holds.
    return WaitFor([&] { return line_.Idle(); }, timeoutMs);
}

} // namespace sim
