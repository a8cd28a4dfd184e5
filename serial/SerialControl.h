#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>

class IPortTable;

// Raised by a serial control when an operation fails (missing, busy or unopenable port,
// unparsable settings, a port that vanished while open).
class SerialError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The serial control that windows own: port number, line settings, open flag, read of all
// pending input and write of bytes. One byte is one element of a QByteArray; all 256 values pass.
class ISerialControl {
public:
    virtual ~ISerialControl() = default;

    // Port number n (1..100): the port "COM"+n. Only while the port is closed.
    virtual void SetCommPort(int16_t n) = 0;
    virtual int16_t CommPort() const = 0;

    // Line settings "baud,parity,data bits,stop bits", e.g. "19200,N,8,1"; kept across
    // closing and reopening. An unparsable text raises SerialError and changes nothing.
    virtual void SetSettings(const QString &settings) = 0;
    virtual QString Settings() const = 0;

    // Opens the port with the settings in force (SerialError when it cannot) or closes it.
    virtual void SetPortOpen(bool open) = 0;
    virtual bool PortOpen() const = 0;

    // Every byte received since the last read, in order; empty when nothing came. Never waits.
    virtual QByteArray Input() = 0;
    // Sends the bytes as given, adding nothing; does not wait for any reply.
    virtual void Output(const QByteArray &bytes) = 0;

    // Blocks in the operating system until input is pending or `msecs` have passed.
    // Used by the device waits so that they do not spin; processes no window events.
    virtual void WaitForInput(int msecs) = 0;
};

struct SerialSettings {
    qint32 baud = 9600;
    char parity = 'N';
    int dataBits = 8;
    int stopBits = 1;
};

// Parses "19200,N,8,1". Returns false for a text that is not of that form.
bool ParseSerialSettings(const QString &text, SerialSettings *out);

// Seconds that one character takes on a line with these settings: start bit, data bits, parity
// bit and stop bits at the baud rate (10 bit times at "19200,N,8,1": about 0.52 ms). A text that
// does not parse counts as "9600,N,8,1".
double CharacterSeconds(const QString &settings);

// Serial control over Qt SerialPort; port numbers are resolved through the port table.
std::unique_ptr<ISerialControl> MakeQtSerialControl(const IPortTable &ports);
