#pragma once

#include <QString>
#include <functional>
#include <map>
#include <vector>

// Maps the program's port numbers (1..100, the "COM"+n of the original system) to devices.
class IPortTable {
public:
    virtual ~IPortTable() = default;
    // The ports present now: number -> device path (or system port name).
    virtual std::map<int, QString> Present() const = 0;
    // The device of port n, or an empty text when no such port is present.
    virtual QString DevicePath(int n) const = 0;
};

// The port table of this machine.
//  - On Windows, port n is "COM"+n as is.
//  - Elsewhere, present hardware ports get numbers by a fixed rule: serial UARTs ttyS<k> are
//    port k+1 (1..16), USB serial adapters ttyUSB<k> are 17+k (17..48), USB modems ttyACM<k>
//    are 49+k (49..80), and other serial devices (ttyAMA, rfcomm, ...) take 81..100 in name
//    order. The machine's console is never offered.
//  - A symbolic link named COM<n> in `portsDir` makes the device it points to port n, over the
//    rule; the device then has no number by the rule, so it is listed once. A link whose target
//    is missing is a port that is not present.
class PortTable : public IPortTable {
public:
    // A serial device of the system: its name (ttyUSB0) and its path (/dev/ttyUSB0).
    struct SystemPort {
        QString name;
        QString path;
    };
    using SystemPorts = std::function<std::vector<SystemPort>()>;

    // `systemPorts` lists the serial devices that the rule numbers; by default those of this
    // machine, its console left out (not used on Windows, where port n is "COM"+n).
    explicit PortTable(QString portsDir, SystemPorts systemPorts = {});
    std::map<int, QString> Present() const override;
    QString DevicePath(int n) const override;

    // The folder "ports" beside the program.
    static QString DefaultPortsDir();

private:
    QString portsDir_;
    SystemPorts systemPorts_;
};

// The number that the fixed rule gives a system port name, 0 when the rule gives none.
int RulePortNumber(const QString &systemName);

// The table that production code uses (ports folder beside the program).
const IPortTable &DefaultPortTable();
