#include "support/ScriptedSerial.h"

#include "support/FakeClock.h"

#include <algorithm>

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
    if (!responder_)
        return;
    const double bt = CharacterSeconds(settings_);
    const double now = clock_.Elapsed();
    double lineFree = now + bytes.size() * bt; // the request has reached the device
    for (const Chunk &c : responder_(bytes)) {
        const double at = std::max(now + c.delay, lineFree + c.bytes.size() * bt);
        InjectAt(at, c.bytes);
        lineFree = at;
    }
}

void ScriptedSerial::WaitForInput(int msecs)
{
    if (!open_)
        throw SerialError("Operation valid only when the port is open");
    const double now = clock_.Elapsed();
    if (!pending_.empty() && pending_.front().at <= now + 1e-9)
        return;
    double until = now + msecs / 1000.0;
    if (!pending_.empty())
        until = std::min(until, pending_.front().at);
    clock_.Advance(until - now);
}
