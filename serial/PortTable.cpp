#include "serial/PortTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSerialPortInfo>

#include <utility>
#include <vector>

PortTable::PortTable(QString portsDir, SystemPorts systemPorts)
    : portsDir_(std::move(portsDir)), systemPorts_(std::move(systemPorts))
{
}

QString PortTable::DefaultPortsDir()
{
    return QCoreApplication::applicationDirPath() + "/ports";
}

int RulePortNumber(const QString &systemName)
{
    static const QRegularExpression re("^(ttyS|ttyUSB|ttyACM)(\\d+)$");
    const auto m = re.match(systemName);
    if (!m.hasMatch())
        return 0;
    const int k = m.captured(2).toInt();
    const QString kind = m.captured(1);
    if (kind == "ttyS" && k < 16)
        return 1 + k;
    if (kind == "ttyUSB" && k < 32)
        return 17 + k;
    if (kind == "ttyACM" && k < 32)
        return 49 + k;
    return 0;
}

#ifndef Q_OS_WIN
namespace {
QStringList ConsoleDevices()
{
    QFile f("/sys/class/tty/console/active");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).simplified().split(' ', Qt::SkipEmptyParts);
}
// The serial ports backed by hardware, the machine's console left out. On Linux read straight
// from sysfs (a tty with a device behind it; a UART the kernel found no chip for has type 0),
// which costs a small fraction of what a full serial-port enumeration does; the detection asks
// every second.
std::vector<PortTable::SystemPort> HardwarePorts()
{
    const QStringList consoles = ConsoleDevices();
    std::vector<PortTable::SystemPort> found;
#ifdef Q_OS_LINUX
    const QDir sys("/sys/class/tty");
    if (sys.exists()) {
        for (const QString &name : sys.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString base = sys.path() + "/" + name;
            if (!QFileInfo(base + "/device").exists())
                continue; // virtual terminals, pseudo-terminals, the console
            QFile type(base + "/type");
            if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "0")
                continue;
            if (!consoles.contains(name) && QFileInfo::exists("/dev/" + name))
                found.push_back({name, "/dev/" + name});
        }
        return found;
    }
#endif
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        if (!consoles.contains(info.portName()))
            found.push_back({info.portName(), info.systemLocation()});
    }
    return found;
}

} // namespace
#endif

std::map<int, QString> PortTable::Present() const
{
    // Links in the ports folder pin a number to a device, over the rule: n -> the device, or an
    // empty text for a link whose target is missing.
    std::map<int, QString> links;
    QSet<QString> linked;
    QDir dir(portsDir_);
    if (!portsDir_.isEmpty() && dir.exists()) {
        static const QRegularExpression link("^COM(\\d+)$");
        for (const QFileInfo &fi : dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
            const auto m = link.match(fi.fileName());
            if (!m.hasMatch())
                continue;
            const int n = m.captured(1).toInt();
            if (n < 1 || n > 100)
                continue;
            // Follows the link (and any link behind it, such as /dev/serial/by-id/...).
            links[n] = fi.exists() ? fi.canonicalFilePath() : QString();
            if (!links[n].isEmpty())
                linked.insert(links[n]);
        }
    }

    std::map<int, QString> ports;
#ifdef Q_OS_WIN
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        static const QRegularExpression re("^COM(\\d+)$");
        const auto m = re.match(info.portName());
        if (m.hasMatch()) {
            const int n = m.captured(1).toInt();
            if (n >= 1 && n <= 100)
                ports[n] = info.portName();
        }
    }
#else
    QStringList others;
    for (const SystemPort &port : systemPorts_ ? systemPorts_() : HardwarePorts()) {
        // A linked device is its link's port only: the rule gives it no number.
        if (!linked.isEmpty() && linked.contains(QFileInfo(port.path).canonicalFilePath()))
            continue;
        const int n = RulePortNumber(port.name);
        if (n > 0)
            ports[n] = port.path;
        else
            others << port.path;
    }
    others.sort();
    int next = 81;
    for (const QString &path : others) {
        if (next > 100)
            break;
        ports[next++] = path;
    }
#endif
    for (const auto &[n, device] : links) {
        if (device.isEmpty())
            ports.erase(n);
        else
            ports[n] = device;
    }
    return ports;
}

QString PortTable::DevicePath(int n) const
{
    // A link for n decides alone; only without one is the system's port list needed.
    if (!portsDir_.isEmpty() && n >= 1 && n <= 100) {
        const QFileInfo link(portsDir_ + QString("/COM%1").arg(n));
        if (link.isSymLink())
            return link.exists() ? link.canonicalFilePath() : QString();
    }
    const auto ports = Present();
    const auto it = ports.find(n);
    return it == ports.end() ? QString() : it->second;
}

const IPortTable &DefaultPortTable()
{
    static PortTable table(PortTable::DefaultPortsDir());
    return table;
}
