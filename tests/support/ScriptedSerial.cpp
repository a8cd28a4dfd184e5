#include "support/ScriptedSerial.h"

#include "support/FakeClock.h"
#include "support/sim/DeviceModel.h"

#include <algorithm>
#include <limits>

ScriptedSerial::ScriptedSerial(FakeClock &clock, Responder responder)
    : clock_(clock), responder_(std::move(responder))
{
}

void ScriptedSerial::Inject(const QByteArray &bytes, double delay)
{
    InjectAt(clock_.Elapsed() + delay, bytes);
}

void ScriptedSerial::InjectAt(double at, const QByteArray &bytes)
{
    Pending p{at, bytes};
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
    if (!ParseSerialSettings(settings, nullptr))
        throw SerialError("Invalid property value");
    settings_ = settings;
}

void ScriptedSerial::SetPortOpen(bool open)
{
    if (!open) {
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
    vanish_ = false;
    events << QString("open COM%1 %2").arg(port_).arg(settings_);
    settingsAtOpen << settings_;
}

QByteArray ScriptedSerial::Input()
{
    if (!open_)
        throw SerialError("Operation valid only when the port is open");
    ++inputCalls;
    if (vanish_) {
        vanish_ = false;
        open_ = false;
        throw SerialError("Port vanished");
    }
    TakeFromLine();
    QByteArray out;
    const double now = clock_.Elapsed();
    while (!pending_.empty() && pending_.front().at <= now + 1e-9) {
        out += pending_.front().bytes;
        pending_.pop_front();
    }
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
        while (const std::optional<sim::Request> request = device_->NextRequest()) {
            // A request is in when its last character is; the bytes still pending come after it.
            line_.Schedule(request->reply, in - ct * device_->PendingBytes(), ct, device_->OneAtATime());
        }
    }
    if (responder_) {
        double lineFree = now + bytes.size() * bt; // the request has reached the device
        for (const Chunk &c : responder_(bytes)) {
            const double at = std::max(now + c.delay, lineFree + c.bytes.size() * bt);
            InjectAt(at, c.bytes);
            lineFree = at;
        }
    }
}

sim::Line::Nanos ScriptedSerial::DeviceCharTime() const
{
    return device_->AnswersAtOnce() ? 0 : sim::Line::FromSeconds(CharacterSeconds(settings_));
}

void ScriptedSerial::TakeFromLine()
{
    if (!device_)
        return;
    const sim::Line::Nanos now = sim::Line::FromSeconds(clock_.Elapsed());
    for (const sim::Line::Piece &piece : line_.Deliver(now, DeviceCharTime())) {
        if (!piece.bytes.isEmpty())
            InjectAt(sim::Line::Seconds(piece.lastIn), piece.bytes);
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
    if (next <= now + 1e-9)
        return;
    clock_.Advance(std::min(now + msecs / 1000.0, next) - now);
}
