/*
 * Simulates a serial port on a FakeClock. Writes go to the device model, whose replies travel on a
 * sim::Line, and to the responder, whose chunks are scheduled directly. Both end in pending_, a
 * deque kept sorted by the time each piece becomes readable. Input first moves what the line has
 * delivered into pending_, then returns every piece due by now. WaitForInput only advances the
 * clock to the next due time. With recording on, each byte gets an entry in arrivals_, whose times
 * are filled in as it is handed over and taken.
 */
#include "support/ScriptedSerial.h"

#include "support/FakeClock.h"
#include "support/sim/DeviceModel.h"

#include <algorithm>
#include <limits>

ScriptedSerial::ScriptedSerial(FakeClock &clock, Responder responder)
    : clock_(clock), responder_(std::move(responder))
{
}

void ScriptedSerial::Inject(const QByteArray &bytes, double delay, uint64_t tag)
{
    // Counted on Elapsed, the scale of every pending time, which does not wrap at midnight like
    // the time of day.
    const double at = clock_.Elapsed() + delay;
    InjectAt(at, bytes, Log(bytes, at, tag));
}

int64_t ScriptedSerial::Log(const QByteArray &bytes, double onLine, uint64_t tag)
{
    // The returned index lets callers fill in the bytes' later times; on -1 every caller skips
    // those updates.
    if (!recording_ || bytes.isEmpty())
        return -1;
    const int64_t first = int64_t(arrivals_.size());
    for (const char b : bytes)
        arrivals_.push_back({b, onLine, onLine, -1, tag});
    return first;
}

void ScriptedSerial::InjectAt(double at, const QByteArray &bytes, int64_t logged)
{
    if (logged >= 0) {
        for (int i = 0; i < bytes.size(); ++i)
            arrivals_[size_t(logged + i)].handedOver = at;
    }
    Pending p{at, bytes, logged};
    // upper_bound places a piece after any with the same time, so pieces due together come out in
    // the order they were injected.
    auto it = std::upper_bound(pending_.begin(), pending_.end(), p.at,
                               [](double at, const Pending &q) { return at < q.at; });
    pending_.insert(it, p);
}

void ScriptedSerial::SetCommPort(int16_t n)
{
    if (open_)
        throw SerialError("Port already open");
    port_ = n;
}

void ScriptedSerial::SetSettings(const QString &settings)
{
    // Checked before replacing, so an invalid string leaves settings_ as it was.
    if (!ParseSerialSettings(settings, nullptr))
        throw SerialError("Invalid property value");
    settings_ = settings;
}

void ScriptedSerial::SetPortOpen(bool open)
{
    if (!open) {
        // Closing never fails; only closing an open port is logged, so repeated closes add one
        // event.
        if (open_)
            events << QString("close COM%1").arg(port_);
        open_ = false;
        return;
    }
    if (open_)
        throw SerialError("Port already open");
    if (portExists_ && !portExists_(port_))
        throw SerialError("Port does not exist");
    open_ = true;
    // A vanish requested before opening is dropped here, so VanishOnNextInput only works on an
    // open port.
    vanish_ = false;
    events << QString("open COM%1 %2").arg(port_).arg(settings_);
    settingsAtOpen << settings_;
}

QByteArray ScriptedSerial::Input()
{
    if (!open_)
        throw SerialError("Operation valid only when the port is open");
    ++inputCalls;
    // The vanish also closes the port, so later calls raise the not-open error until the port is
    // reopened.
    if (vanish_) {
        vanish_ = false;
        open_ = false;
        throw SerialError("Port vanished");
    }
    // Charged before the line is checked, so bytes arriving during the read's cost are taken by
    // it; the second charge delays the next call.
    if (machine_.inputCost)
        clock_.Advance(machine_.inputCost());
    TakeFromLine();
    QByteArray out;
    const double now = clock_.Elapsed();
    // The 1e-9 grace lets a wait that ends a hair before a piece's time still find it.
    while (!pending_.empty() && pending_.front().at <= now + 1e-9) {
        const Pending &p = pending_.front();
        for (int i = 0; p.logged >= 0 && i < p.bytes.size(); ++i)
            arrivals_[size_t(p.logged + i)].taken = now;
        out += p.bytes;
        pending_.pop_front();
    }
    if (machine_.inputCost)
        clock_.Advance(machine_.inputCost());
    return out;
}

void ScriptedSerial::Output(const QByteArray &bytes)
{
    if (!open_)
        throw SerialError("Operation valid only when the port is open");
    writes << bytes;
    writeTimes << clock_.Elapsed();
    const double bt = CharacterSeconds(settings_);
    const double now = clock_.Elapsed();
    if (device_) {
        const sim::Line::Nanos ct = DeviceCharTime();
        const sim::Line::Nanos in = line_.Receive(sim::Line::FromSeconds(now), int(bytes.size()), ct);
        device_->Receive(bytes);
        // Drains every request this write completed. Each is dated back from `in` by one character
        // time per byte still pending: two pending bytes at 1 ms put it 2 ms earlier.
        while (const std::optional<sim::Request> request = device_->NextRequest()) {
            // A request is in when its last character is; the bytes still pending come after it.
            const sim::Line::Nanos requestIn = in - ct * device_->PendingBytes();
            if (recording_)
                this->requestIn << sim::Line::Seconds(requestIn);
            line_.Schedule(request->reply, requestIn, ct, device_->OneAtATime());
        }
    }
    if (responder_) {
        double lineFree = now + bytes.size() * bt; // the request has reached the device
        for (const Chunk &c : responder_(bytes)) {
            // With bt 1 ms, a 3-byte write at 0 frees the line at 3 ms. A 2-byte chunk with delay
            // 1 ms then comes at max(1, 3+2) = 5 ms, and the next chunk no earlier than that.
            const double at = std::max(now + c.delay, lineFree + c.bytes.size() * bt);
            InjectAt(at, c.bytes, Log(c.bytes, at, 0));
            lineFree = at;
        }
    }
}

sim::Line::Nanos ScriptedSerial::DeviceCharTime() const
{
    // A device that answers at once has zero character time, so all its reply bytes are in at the
    // same instant.
    return device_->AnswersAtOnce() ? 0 : sim::Line::FromSeconds(CharacterSeconds(settings_));
}

void ScriptedSerial::TakeFromLine()
{
    if (!device_)
        return;
    // With the same nanosecond's grace as the pending input (and WaitForInput), so that a wait
    // that ends a fraction of a nanosecond before a character finds it there.
    const sim::Line::Nanos now = sim::Line::FromSeconds(clock_.Elapsed() + 1e-9);
    const sim::Line::Nanos ct = DeviceCharTime();
    for (const sim::Line::Piece &piece : line_.Deliver(now, ct)) {
        if (piece.bytes.isEmpty())
            continue;
        // With an adapter the piece is split and delayed by HandOver; otherwise it becomes
        // readable whole at its last byte's time.
        if (machine_.handOver) {
            HandOver(piece, ct);
            continue;
        }
        // Logged with a placeholder time. The loop below sets each byte's times from the piece's
        // first byte plus i character times: firstIn 10 ms and ct 1 ms give 10, 11 and 12 ms.
        const int64_t logged = Log(piece.bytes, 0, piece.tag);
        InjectAt(sim::Line::Seconds(piece.lastIn), piece.bytes, logged);
        // Without an adapter a byte can be read once it is in (a read before the piece's last
        // byte would have found the piece cut there).
        for (int i = 0; logged >= 0 && i < piece.bytes.size(); ++i) {
            ScriptedSerial::Arrival &a = arrivals_[size_t(logged + i)];
            a.onLine = a.handedOver = sim::Line::Seconds(piece.firstIn + i * ct);
        }
    }
}

void ScriptedSerial::HandOver(const sim::Line::Piece &piece, sim::Line::Nanos charTime)
{
    const int n = int(piece.bytes.size());
    std::vector<double> arrived(static_cast<size_t>(n)), at(static_cast<size_t>(n));
    // Byte i arrives at firstIn plus i character times. Its hand-over adds the adapter's delay,
    // with negative delays counted as zero.
    for (int i = 0; i < n; ++i) {
        arrived[size_t(i)] = sim::Line::Seconds(piece.firstIn + i * charTime);
        // In order: never before the byte ahead of it.
        at[size_t(i)] = std::max(arrived[size_t(i)] + std::max(0.0, machine_.handOver()), lastHandOver_);
        // Kept across pieces, so a later piece's bytes never become readable before an earlier
        // piece's.
        lastHandOver_ = at[size_t(i)];
    }
    for (int first = 0; first < n;) {
        int last = first;
        // A batch grows while join accepts the next byte, given the batch's first arrival and that
        // byte's hand-over time; without join every byte goes alone. The batch becomes readable at
        // its last byte's time: bytes due at 5, 6 and 7 ms in one batch are all readable at 7 ms.
        while (last + 1 < n && machine_.join && machine_.join(arrived[size_t(first)], at[size_t(last + 1)]))
            ++last;
        const QByteArray bytes = piece.bytes.mid(first, last - first + 1);
        const int64_t logged = Log(bytes, 0, piece.tag);
        for (int i = first; logged >= 0 && i <= last; ++i)
            arrivals_[size_t(logged + i - first)].onLine = arrived[size_t(i)];
        InjectAt(at[size_t(last)], bytes, logged);
        first = last + 1;
    }
}

void ScriptedSerial::WaitForInput(int msecs)
{
    if (!open_)
        throw SerialError("Operation valid only when the port is open");
    const double now = clock_.Elapsed();
    double next = pending_.empty() ? std::numeric_limits<double>::infinity() : pending_.front().at;
    if (device_ && !line_.Idle())
        next = std::min(next, sim::Line::Seconds(line_.NextIn(DeviceCharTime())));
    // If something is already due, the wait returns at once and no late wakeup is charged.
    if (next <= now + 1e-9)
        return;
    // Advances to the earlier of the wait's end and the next arrival: 100 ms with a byte due in 30
    // ms advances 30 ms.
    clock_.Advance(std::min(now + msecs / 1000.0, next) - now);
    if (machine_.lateWakeup)
        clock_.Advance(machine_.lateWakeup());
}
