/*
 * Lists the present serial ports and tells whether the system's major version is usable.
 */
#include "modules/Module1.h"

#include "controls/SysInfo.h"
#include "serial/PortTable.h"

#include <QStringList>

QString PathDati;

QString ElencoCOM(const IPortTable &ports)
{
    const auto present = ports.Present();
    QStringList list;
    // Ports above 100 are never listed.
    for (int n = 1; n <= 100; ++n) {
        if (present.count(n))
            list << QString::number(n);
    }
    return list.join(',');
}

bool CheckVerWin(int majorVersion)
{
    return majorVersion != 4 && majorVersion != 5;
}

bool CheckVerWin()
{
    const int v = OsMajorVersion();
    // A negative value means the version is unknown.
    if (v < 0)
        return false;
    return CheckVerWin(v);
}
