/*
 * Implements the serial control over Qt SerialPort and the parsing of line-settings text.
 * ParseSerialSettings turns "baud,parity,bits,stop" into a SerialSettings that both
 * CharacterSeconds and the control read. The control keeps the text and its parsed form, and apply
 * pushes the parsed form into the port each time it opens or the settings change while it is open.
 * Opening resolves the port number through the port table. Reads and writes then use the port's
 * file descriptor, with Qt's own buffer emptied first. A descriptor failure closes the port before
 * SerialError is raised, so PortOpen is false after it.
 */
#include "serial/SerialControl.h"

#include "serial/PortTable.h"

#include <QRegularExpression>
#include <QSerialPort>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

bool ParseSerialSettings(const QString &text, SerialSettings *out)
{
    // Exactly four comma-separated fields: " 19200 , e , 8 , 1.5 " passes after trimming and
    // upper-casing, giving 19200, 'E', 8 and stop code 3.
    const QStringList parts = text.split(',');
    if (parts.size() != 4)
        return false;
    bool ok = false;
    SerialSettings s;
    s.baud = parts[0].trimmed().toInt(&ok);
    if (!ok || s.baud <= 0)
        return false;
    const QString p = parts[1].trimmed().toUpper();
    // The size check keeps out multi-letter texts such as "NE", which contains alone would accept.
    if (p.size() != 1 || !QString("NEOMS").contains(p))
        return false;
    s.parity = p[0].toLatin1();
    s.dataBits = parts[2].trimmed().toInt(&ok);
    if (!ok || s.dataBits < 5 || s.dataBits > 8)
        return false;
    // Stop bits are coded 1, 2, or 3 for 1.5; apply and CharacterSeconds both read this code.
    const QString stop = parts[3].trimmed();
    if (stop == "1")
        s.stopBits = 1;
    else if (stop == "2")
        s.stopBits = 2;
    else if (stop == "1.5")
        s.stopBits = 3;
    else
        return false;
    // out may be null, which only validates; on any failure it is left untouched, since s is
    // copied out only here.
    if (out)
        *out = s;
    return true;
}

double CharacterSeconds(const QString &settings)
{
    SerialSettings s;
    // An unparsable text falls back to the struct defaults, 9600,N,8,1.
    if (!ParseSerialSettings(settings, &s))
        s = SerialSettings();
    const double stop = s.stopBits == 3 ? 1.5 : s.stopBits;
    // "9600,E,7,1.5" gives 1 + 7 + 1 + 1.5 = 10.5 bits, and 10.5 / 9600 ≈ 1.09 ms.
    const double bits = 1 + s.dataBits + (s.parity == 'N' ? 0 : 1) + stop;
    return bits / s.baud;
}

namespace {

class QtSerialControl : public ISerialControl {
public:
    // Keeps only a reference, so the port table must outlive the control.
    explicit QtSerialControl(const IPortTable &ports) : ports_(ports) {}
    ~QtSerialControl() override { port_.close(); }

    void SetCommPort(int16_t n) override
    {
        if (port_.isOpen())
            throw SerialError("Port already open");
        // No range check: a number the table does not know fails later, at open.
        commPort_ = n;
    }
    int16_t CommPort() const override { return commPort_; }

    void SetSettings(const QString &settings) override
    {
        SerialSettings s;
        if (!ParseSerialSettings(settings, &s))
            throw SerialError(("Invalid property value: \"" + settings + "\"").toStdString());
        settingsText_ = settings;
        parsed_ = s;
        // A closed port gets the new settings at its next open.
        if (port_.isOpen())
            apply();
    }
    QString Settings() const override { return settingsText_; }

    void SetPortOpen(bool open) override
    {
        if (!open) {
            port_.close();
            return;
        }
        if (port_.isOpen())
            throw SerialError("Port already open");
        const QString path = ports_.DevicePath(commPort_);
        if (path.isEmpty())
            throw SerialError(("Port COM" + QString::number(commPort_) + " does not exist").toStdString());
        port_.setPortName(path);
        if (!port_.open(QIODevice::ReadWrite))
            throw SerialError(("Port COM" + QString::number(commPort_) + " cannot be opened: " + port_.errorString()).toStdString());
        try {
            // A port whose settings cannot be applied is closed again, so a failed open leaves the
            // control closed.
            apply();
        } catch (...) {
            port_.close();
            throw;
        }
        // Drops errors left by opening and configuring, so the first Input's checkVanished sees
        // only new ones.
        port_.clearError();
    }
    bool PortOpen() const override { return port_.isOpen(); }

    // Qt SerialPort opens and configures the port. The bytes go through its file descriptor
    // directly: a device exchange reads and waits many times in a row, and the descriptor costs
    // a system call where Qt's wait-and-read machinery costs many times that. What Qt takes in
    // on its own while window events run stays in its buffer, which every read empties first.
    QByteArray Input() override
    {
        requireOpen();
        // Qt's buffer is read first, keeping bytes it took in earlier ahead of those read from the
        // descriptor.
        QByteArray got = port_.readAll();
        checkVanished();
        // A zero-timeout poll, so Input never waits; the poll also raises SerialError if the
        // device has gone.
        if (pollPort(POLLIN, 0) & POLLIN) {
            char buf[4096];
            for (;;) {
                const ssize_t n = ::read(handle(), buf, sizeof buf);
                if (n > 0) {
                    got.append(buf, int(n));
                    // A short read means nothing more is pending; a full buffer loops for more.
                    if (size_t(n) < sizeof buf)
                        break;
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else if (n == 0 || errno == EAGAIN) {
                    break;
                } else {
                    failed(std::strerror(errno));
                }
            }
        }
        return got;
    }

    void Output(const QByteArray &bytes) override
    {
        requireOpen();
        const char *p = bytes.constData();
        qsizetype left = bytes.size();
        // A few bytes always fit into the driver at once; a full driver gets a moment to drain.
        for (int turns = 0; left > 0;) {
            const ssize_t n = ::write(handle(), p, size_t(left));
            if (n > 0) {
                p += n;
                left -= n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno == EAGAIN && ++turns <= 50) {
                pollPort(POLLOUT, 100);
            } else {
                failed(n < 0 ? std::strerror(errno) : "nothing written");
            }
        }
    }

    void WaitForInput(int msecs) override
    {
        requireOpen();
        // Bytes Qt already took in are not seen by poll on the descriptor, so they count as
        // pending here.
        if (port_.bytesAvailable() > 0)
            return;
        // A negative wait becomes 0, because poll would treat it as waiting forever.
        pollPort(POLLIN, msecs < 0 ? 0 : msecs);
    }

private:
    int handle() const { return int(port_.handle()); }

    // Polls the descriptor; a port that has gone (unplugged, hung up) raises SerialError.
    short pollPort(short events, int msecs)
    {
        pollfd p{handle(), events, 0};
        int r;
        do {
            // An interrupted poll restarts with the full timeout.
            r = ::poll(&p, 1, msecs);
        } while (r < 0 && errno == EINTR);
        if (r < 0)
            failed(std::strerror(errno));
        if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            failed("the device is gone");
        // 0 on timeout, otherwise the events that occurred.
        return r > 0 ? p.revents : 0;
    }

    [[noreturn]] void failed(const QString &why)
    {
        // Closes first, so the control reads as closed when the error reaches the caller.
        port_.close();
        throw SerialError(("Port COM" + QString::number(commPort_) + " failed: " + why).toStdString());
    }

    void requireOpen()
    {
        if (!port_.isOpen())
            throw SerialError("Operation valid only when the port is open");
    }

    void checkVanished()
    {
        const auto err = port_.error();
        if (err == QSerialPort::NoError || err == QSerialPort::TimeoutError) {
            port_.clearError();
            return;
        }
        // These errors close the port and raise; any other error is cleared and ignored.
        if (err == QSerialPort::ResourceError || err == QSerialPort::ReadError
            || err == QSerialPort::WriteError || err == QSerialPort::PermissionError) {
            const QString msg = port_.errorString();
            port_.close();
            throw SerialError(("Port COM" + QString::number(commPort_) + " failed: " + msg).toStdString());
        }
        port_.clearError();
    }

    void apply()
    {
        // Every setter runs even after one fails; ok gathers the results, and the message carries
        // Qt's last error text.
        bool ok = port_.setBaudRate(parsed_.baud);
        ok &= port_.setDataBits(static_cast<QSerialPort::DataBits>(parsed_.dataBits));
        QSerialPort::Parity par = QSerialPort::NoParity;
        switch (parsed_.parity) {
        case 'E': par = QSerialPort::EvenParity; break;
        case 'O': par = QSerialPort::OddParity; break;
        case 'M': par = QSerialPort::MarkParity; break;
        case 'S': par = QSerialPort::SpaceParity; break;
        default: break;
        }
        ok &= port_.setParity(par);
        ok &= port_.setStopBits(parsed_.stopBits == 2 ? QSerialPort::TwoStop
                                : parsed_.stopBits == 3 ? QSerialPort::OneAndHalfStop
                                                        : QSerialPort::OneStop);
        // Flow control is always off, and its result does not count toward ok.
        port_.setFlowControl(QSerialPort::NoFlowControl);
        if (!ok)
            throw SerialError(("Cannot apply settings \"" + settingsText_ + "\": " + port_.errorString()).toStdString());
    }

    const IPortTable &ports_;
    QSerialPort port_;
    int16_t commPort_ = 1;
    QString settingsText_ = "9600,N,8,1";
    // Its defaults match settingsText_, so an open with no SetSettings applies 9600,N,8,1.
    SerialSettings parsed_;
};

} // namespace

std::unique_ptr<ISerialControl> MakeQtSerialControl(const IPortTable &ports)
{
    return std::make_unique<QtSerialControl>(ports);
}
