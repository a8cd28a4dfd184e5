/*
 * Parses line settings of the form "baud,parity,data bits,stop bits", derives the time one
 * character takes from them, and puts the serial control on a QSerialPort used without an event
 * loop. The port number may only change while the port is closed. Settings are checked and stored
 * at once, and they reach the port on opening or immediately if it is already open. The port's
 * path comes from the port table. Every read, write and wait needs an open port and then looks for
 * a device failure, which closes the port and raises SerialError.
 */
#include "platform/SerialControl.h"

#include "platform/PortTable.h"

#include <QRegularExpression>
#include <QSerialPort>
#include <QStringList>

bool ParseSerialSettings(const QString &text, SerialSettings *out)
{
    const QStringList parts = text.split(',');
    // Any count of fields other than four fails, so "9600,N,8" or a trailing comma is rejected.
    if (parts.size() != 4)
        return false;
    bool ok = false;
    SerialSettings s;
    s.baud = parts[0].trimmed().toInt(&ok);
    if (!ok || s.baud <= 0)
        return false;
    const QString p = parts[1].trimmed().toUpper();
    // Parity is one letter of N, E, O, M or S, in either case.
    if (p.size() != 1 || !QString("NEOMS").contains(p))
        return false;
    s.parity = p[0].toLatin1();
    s.dataBits = parts[2].trimmed().toInt(&ok);
    if (!ok || s.dataBits < 5 || s.dataBits > 8)
        return false;
    const QString stop = parts[3].trimmed();
    // Stop bits are stored as 1, 2, or 3 for "1.5"; any other text, such as "1.0", fails.
    if (stop == "1")
        s.stopBits = 1;
    else if (stop == "2")
        s.stopBits = 2;
    else if (stop == "1.5")
        s.stopBits = 3;
    else
        return false;
    // `out` may be null to validate only; on failure it is never written.
    if (out)
        *out = s;
    return true;
}

double CharacterSeconds(const QString &settings)
{
    SerialSettings s;
    if (!ParseSerialSettings(settings, &s))
        s = SerialSettings();
    // A start bit, the data bits, a parity bit unless 'N', and the stop bits make one character:
    // "9600,N,8,1" gives 1+8+0+1 = 10 bits, 10/9600 ≈ 1.04 ms; "19200,E,7,1.5" gives 10.5/19200.
    const double stop = s.stopBits == 3 ? 1.5 : s.stopBits;
    const double bits = 1 + s.dataBits + (s.parity == 'N' ? 0 : 1) + stop;
    return bits / s.baud;
}

namespace {

class QtSerialControl : public ISerialControl {
public:
    explicit QtSerialControl(const IPortTable &ports) : ports_(ports) {}
    ~QtSerialControl() override { port_.close(); }

    void SetCommPort(int16_t n) override
    {
        if (port_.isOpen())
            throw SerialError("Port already open");
        commPort_ = n;
    }
    int16_t CommPort() const override { return commPort_; }

    void SetSettings(const QString &settings) override
    {
        SerialSettings s;
        // Parsing comes first, so rejected text leaves the earlier settings in force.
        if (!ParseSerialSettings(settings, &s))
            throw SerialError(("Invalid property value: \"" + settings + "\"").toStdString());
        settingsText_ = settings;
        parsed_ = s;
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
        // A port number with no device path in the table cannot be opened.
        if (path.isEmpty())
            throw SerialError(("Port COM" + QString::number(commPort_) + " does not exist").toStdString());
        port_.setPortName(path);
        if (!port_.open(QIODevice::ReadWrite))
            throw SerialError(("Port COM" + QString::number(commPort_) + " cannot be opened: " + port_.errorString()).toStdString());
        try {
            apply();
        } catch (...) {
            // Settings that cannot be applied leave the port closed, not open with the wrong line
            // settings.
            port_.close();
            throw;
        }
        port_.clearError();
    }
    bool PortOpen() const override { return port_.isOpen(); }

    QByteArray Input() override
    {
        requireOpen();
        // Without an event loop the port only takes in new bytes inside a wait.
        port_.waitForReadyRead(0);
        checkVanished();
        return port_.readAll();
    }

    void Output(const QByteArray &bytes) override
    {
        requireOpen();
        // Bytes that are all queued still count as written here; the loop below then waits for
        // them to drain.
        if (port_.write(bytes) != bytes.size())
            throw SerialError(("Write failed: " + port_.errorString()).toStdString());
        // Push the bytes out now; a short write of a few bytes never needs more than a moment.
        for (int i = 0; i < 50 && port_.bytesToWrite() > 0; ++i) {
            if (!port_.waitForBytesWritten(100))
                checkVanished();
        }
        checkVanished();
    }

    void WaitForInput(int msecs) override
    {
        requireOpen();
        // Bytes already buffered end the wait at once, and a negative wait counts as zero.
        if (port_.bytesAvailable() > 0)
            return;
        port_.waitForReadyRead(msecs < 0 ? 0 : msecs);
        checkVanished();
    }

private:
    void requireOpen()
    {
        if (!port_.isOpen())
            throw SerialError("Operation valid only when the port is open");
    }

    void checkVanished()
    {
        const auto err = port_.error();
        // A time-out only means no data came, so it is cleared like no error.
        if (err == QSerialPort::NoError || err == QSerialPort::TimeoutError) {
            port_.clearError();
            return;
        }
        if (err == QSerialPort::ResourceError || err == QSerialPort::ReadError
            || err == QSerialPort::WriteError || err == QSerialPort::PermissionError) {
            // The message is taken before the port is closed, and the port is left closed when the
            // error is thrown.
            const QString msg = port_.errorString();
            port_.close();
            throw SerialError(("Port COM" + QString::number(commPort_) + " failed: " + msg).toStdString());
        }
        // Errors of other kinds are cleared and the call goes on.
        port_.clearError();
    }

    void apply()
    {
        // The results are combined with &= so every setter is still tried after one fails; the
        // flow-control call is not checked.
        bool ok = port_.setBaudRate(parsed_.baud);
        ok &= port_.setDataBits(static_cast<QSerialPort::DataBits>(parsed_.dataBits));
        QSerialPort::Parity par = QSerialPort::NoParity;
        switch (parsed_.parity) {
        case 'E': par = QSerialPort::EvenParity; break;
        case 'O': par = QSerialPort::OddParity; break;
        case 'M': par = QSerialPort::MarkParity; break;
        case 'S': par = QSerialPort::SpaceParity; break;
        // 'N' falls here and gives no parity.
        default: break;
        }
        ok &= port_.setParity(par);
        ok &= port_.setStopBits(parsed_.stopBits == 2 ? QSerialPort::TwoStop
                                : parsed_.stopBits == 3 ? QSerialPort::OneAndHalfStop
                                                        : QSerialPort::OneStop);
        port_.setFlowControl(QSerialPort::NoFlowControl);
        if (!ok)
            throw SerialError(("Cannot apply settings \"" + settingsText_ + "\": " + port_.errorString()).toStdString());
    }

    const IPortTable &ports_;
    QSerialPort port_;
    int16_t commPort_ = 1;
    QString settingsText_ = "9600,N,8,1";
    // Filled in by SetSettings; until then it is a default-constructed SerialSettings.
    SerialSettings parsed_;
};

} // namespace

std::unique_ptr<ISerialControl> MakeQtSerialControl(const IPortTable &ports)
{
    return std::make_unique<QtSerialControl>(ports);
}
