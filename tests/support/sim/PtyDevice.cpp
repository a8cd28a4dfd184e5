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

// --- Reply ------------------------------------------------------------------------------------

Reply Reply::Now(const QByteArray &bytes)
{
    return After(0, bytes);
}

Reply Reply::After(int delayMs, const QByteArray &bytes)
{
    Reply r;
    r.parts.push_back({delayMs, bytes});
    return r;
}

Reply &Reply::Then(int gapMs, const QByteArray &bytes)
{
    parts.push_back({gapMs, bytes});
    return *this;
}

QByteArray Reply::Bytes() const
{
    QByteArray all;
    for (const ReplyPart &p : parts)
        all += p.bytes;
    return all;
}

// --- Faults -----------------------------------------------------------------------------------

namespace Fault {

ReplyOverride Silence()
{
    return [](const QByteArray &, const Reply &) { return Reply::Silence(); };
}

ReplyOverride Garbage(const QByteArray &bytes)
{
    return [bytes](const QByteArray &, const Reply &normal) {
        const int delay = normal.parts.empty() ? 0 : normal.parts.front().delayMs;
        return Reply::After(delay, bytes);
    };
}

ReplyOverride TooShort(int missing)
{
    return [missing](const QByteArray &, const Reply &normal) {
        const QByteArray all = normal.Bytes();
        const int delay = normal.parts.empty() ? 0 : normal.parts.front().delayMs;
        const int keep = std::max(0, int(all.size()) - missing);
        return keep == 0 ? Reply::Silence() : Reply::After(delay, all.left(keep));
    };
}

ReplyOverride TooLong(const QByteArray &extra)
{
    return [extra](const QByteArray &, const Reply &normal) {
        const int delay = normal.parts.empty() ? 0 : normal.parts.front().delayMs;
        return Reply::After(delay, normal.Bytes() + extra);
    };
}

ReplyOverride Split(int gapMs, int at)
{
    return [gapMs, at](const QByteArray &, const Reply &normal) {
        const QByteArray all = normal.Bytes();
        const int delay = normal.parts.empty() ? 0 : normal.parts.front().delayMs;
        if (all.size() <= at)
            return Reply::After(delay, all);
        return Reply::After(delay, all.left(at)).Then(gapMs, all.mid(at));
    };
}

ReplyOverride Late(int delayMs)
{
    return [delayMs](const QByteArray &, const Reply &normal) {
        Reply r = normal;
        if (!r.parts.empty())
            r.parts.front().delayMs += delayMs;
        return r;
    };
}

} // namespace Fault

CommandFilter StartsWith(const QByteArray &prefix)
{
    return [prefix](const QByteArray &c) { return c.startsWith(prefix); };
}

CommandFilter Equals(const QByteArray &command)
{
    return [command](const QByteArray &c) { return c == command; };
}

// --- PtyDevice --------------------------------------------------------------------------------

namespace {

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

void SetNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

} // namespace

PtyDevice::PtyDevice() : start_(SteadyClock::now()), lastRx_(start_), rxLineFree_(start_), txNext_(start_)
{
    char name[128] = {};
    termios tio{};
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    if (openpty(&master_, &slave_, name, &tio, nullptr) != 0)
        throw std::runtime_error(std::string("openpty failed: ") + std::strerror(errno));
    slavePath_ = QString::fromLocal8Bit(name);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    SetNonBlocking(master_);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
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
    thread_ = std::thread([this] { Run(); });
}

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

void PtyDevice::StopThread()
{
    stop_ = true;
    Wake();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void PtyDevice::CloseMaster()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Closing the master removes the slave's node and hangs up whoever holds the slave open.
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
    schedule_.clear();
    sending_ = false;
    sent_ += currentLog_;
    currentLog_.clear();
}

void PtyDevice::CloseFds()
{
    CloseMaster();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (slave_ >= 0)
        ::close(slave_);
    slave_ = -1;
}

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

bool PtyDevice::LinkAs(const QString &linkPath) const
{
    QFile::remove(linkPath);
    return QFile::link(slavePath_, linkPath);
}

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

void PtyDevice::Wake() const
{
    if (wakeWrite_ >= 0) {
        const char c = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeWrite_, &c, 1);
    }
}

void PtyDevice::Notify() const
{
    changed_.notify_all();
}

void PtyDevice::SetResponder(std::function<Reply(const QByteArray &)> responder)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    responder_ = std::move(responder);
}

void PtyDevice::SetReplyDelay(int ms)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    replyDelayMs_ = ms;
}

void PtyDevice::OverrideNext(int count, ReplyOverride f, CommandFilter match)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (count != 0)
        overrides_.push_back({count, std::move(f), std::move(match)});
}

void PtyDevice::ClearOverrides()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    overrides_.clear();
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
        ScheduleReply(Reply::After(delayMs, bytes), SteadyClock::now());
    }
    Wake();
}

void PtyDevice::ScheduleReply(const Reply &reply, SteadyClock::time_point from)
{
    if (vanished_)
        return;
    SteadyClock::time_point at = from;
    for (const ReplyPart &p : reply.parts) {
        at += std::chrono::milliseconds(std::max(0, p.delayMs));
        if (!p.bytes.isEmpty())
            schedule_.push_back({at, p.bytes, nextSeq_++});
    }
    std::stable_sort(schedule_.begin(), schedule_.end(), [](const Scheduled &a, const Scheduled &b) {
        return a.due < b.due || (a.due == b.due && a.seq < b.seq);
    });
}

PtyDevice::Take PtyDevice::TakeCommand(const QByteArray &pending)
{
    return {int(pending.size()), true};
}

Reply PtyDevice::Handle(const QByteArray &command)
{
    return responder_ ? responder_(command) : Reply::Silence();
}

void PtyDevice::Dispatch(const QByteArray &bytes, bool recognised, int baud, SteadyClock::time_point in)
{
    Command c;
    c.t = SecondsSince(in);
    c.baud = baud;
    c.bytes = bytes;
    c.recognised = recognised;
    if (recognised) {
        Reply reply = Handle(bytes);
        if (replyDelayMs_ > 0 && !reply.parts.empty())
            reply.parts.front().delayMs += replyDelayMs_;
        for (auto it = overrides_.begin(); it != overrides_.end(); ++it) {
            if (it->match && !it->match(bytes))
                continue;
            reply = it->f(bytes, reply);
            if (it->count > 0 && --it->count == 0)
                overrides_.erase(it);
            break;
        }
        c.reply = reply;
        ScheduleReply(reply, in);
    }
    commands_.append(c);
}

void PtyDevice::OnBytes(const QByteArray &bytes, int baud)
{
    const auto now = SteadyClock::now();
    received_.append({SecondsSince(now), baud, bytes});
    pending_ += bytes;
    lastRx_ = now;
    // The characters cross the line one after the other, from when they were written.
    const auto ct = CharTime(baud);
    rxLineFree_ = std::max(rxLineFree_, now) + ct * bytes.size();
    while (!pending_.isEmpty() && !stop_) {
        Take take = TakeCommand(pending_);
        if (take.length <= 0)
            break;
        take.length = std::min<int>(take.length, pending_.size());
        const QByteArray cmd = pending_.left(take.length);
        pending_.remove(0, take.length);
        // The command is in when its last character is; the ones still pending come after it.
        Dispatch(cmd, take.recognised, baud, rxLineFree_ - ct * pending_.size());
    }
}

bool PtyDevice::ReadPortEvents()
{
    bool any = false;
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
                if (openCount_++ == 0)
                    portEvents_.append({t, true});
                any = true;
            }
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
    return openCount_ > 0 && !vanished_;
}

PtyDevice::SteadyClock::duration PtyDevice::CharTime(int baud)
{
    // Start bit, 8 data bits, stop bit.
    return std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(10.0 / (baud > 0 ? baud : 9600)));
}

void PtyDevice::LogSent(const QByteArray &bytes, bool delivered, SteadyClock::time_point t)
{
    // One entry per stretch, or one per run of characters that went out (or were lost) alike.
    if (!currentLog_.isEmpty() && currentLog_.last().delivered == delivered)
        currentLog_.last().bytes += bytes;
    else
        currentLog_.append({SecondsSince(t), bytes, delivered});
}

PtyDevice::SteadyClock::time_point PtyDevice::NextSend() const
{
    const auto ct = CharTime(BaudOf(master_));
    if (sending_)
        return txNext_ + ct;
    if (schedule_.empty())
        return SteadyClock::time_point::max();
    return std::max(schedule_.front().due, txNext_) + ct;
}

void PtyDevice::SendDue()
{
    if (master_ < 0)
        return;
    const auto now = SteadyClock::now();
    const auto ct = CharTime(BaudOf(master_));
    // Every character whose time on the line is over by now goes out, in one write per stretch.
    for (;;) {
        if (!sending_) {
            if (schedule_.empty() || schedule_.front().due > now)
                break;
            current_ = schedule_.front();
            schedule_.erase(schedule_.begin());
            currentPos_ = 0;
            sending_ = true;
            txNext_ = std::max(txNext_, current_.due);
        }
        const int from = currentPos_;
        const auto first = txNext_ + ct;
        while (currentPos_ < current_.bytes.size() && txNext_ + ct <= now) {
            ++currentPos_;
            txNext_ += ct;
        }
        if (currentPos_ > from) {
            const QByteArray out = current_.bytes.mid(from, currentPos_ - from);
            // Nobody listening: the characters go nowhere, as on a real line.
            const bool delivered = openCount_ > 0 && ::write(master_, out.constData(), size_t(out.size())) >= 0;
            LogSent(out, delivered, first);
        }
        if (currentPos_ < current_.bytes.size())
            break;
        sending_ = false;
        sent_ += currentLog_;
        currentLog_.clear();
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
            const auto now = SteadyClock::now();
            auto next = NextSend();
            if (!pending_.isEmpty())
                next = std::min(next, lastRx_ + std::chrono::milliseconds(resyncGapMs_));
            if (next != SteadyClock::time_point::max()) {
                const auto ns = std::clamp<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(next - now).count(), 0, 1000000000LL);
                timeout = {time_t(ns / 1000000000LL), long(ns % 1000000000LL)};
            }
        }
        pollfd fds[3] = {{master_, POLLIN, 0}, {wakeRead_, POLLIN, 0}, {notify_, POLLIN, 0}};
        const int r = ::ppoll(fds, 3, &timeout, nullptr);
        if (r < 0 && errno != EINTR)
            break;
        if (stop_)
            break;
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
                    chunks.append({QByteArray(buf, int(n)), BaudOf(master_)});
                }
            }
            logged |= ReadPortEvents();
            for (const auto &chunk : chunks) {
                if (stop_)
                    break;
                OnBytes(chunk.first, chunk.second);
                logged = true;
            }
            if (!stop_ && !pending_.isEmpty()
                && SteadyClock::now() >= lastRx_ + std::chrono::milliseconds(resyncGapMs_)) {
                // An unfinished command that was never completed: drop it.
                const QByteArray rest = pending_;
                pending_.clear();
                Dispatch(rest, false, BaudOf(master_), SteadyClock::now());
                logged = true;
            }
            if (!stop_) {
                const int before = sent_.size();
                SendDue();
                logged |= sent_.size() != before;
            }
        }
        if (logged)
            Notify();
    }
    if (vanished_)
        CloseMaster();
    Notify();
}

// --- Log --------------------------------------------------------------------------------------

QList<RxChunk> PtyDevice::Received() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return received_;
}

QByteArray PtyDevice::ReceivedBytes() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    QByteArray all;
    for (const RxChunk &c : received_)
        all += c.bytes;
    return all;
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
    QByteArray all;
    for (const TxChunk &c : sent_) {
        if (c.delivered)
            all += c.bytes;
    }
    return all;
}

QList<PortEvent> PtyDevice::PortEvents() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return portEvents_;
}

void PtyDevice::ClearLog()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    received_.clear();
    commands_.clear();
    sent_.clear();
    portEvents_.clear();
}

bool PtyDevice::WaitFor(const std::function<bool()> &condition, int timeoutMs) const
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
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
    return WaitFor([&] { return schedule_.empty() && !sending_; }, timeoutMs);
}

} // namespace sim
