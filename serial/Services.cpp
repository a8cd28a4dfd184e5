#include "serial/Services.h"

#include "serial/Clock.h"
#include "serial/DeviceLink.h"
#include "serial/PortTable.h"
#include "serial/SerialControl.h"

Services &DefaultServices()
{
    static Services s = [] {
        Services d;
        d.clock = &DefaultClock();
        d.ports = &DefaultPortTable();
        d.makeSerial = [] { return MakeQtSerialControl(DefaultPortTable()); };
        static PortBook book;
        d.book = &book;
        return d;
    }();
    return s;
}
