/*
 * Builds the services bundle; each Services starts with its own new PortBook.
 */
#include "serial/Services.h"

#include "serial/Clock.h"
#include "serial/DeviceLink.h"
#include "serial/PortTable.h"
#include "serial/SerialControl.h"

Services::Services() : book(std::make_shared<PortBook>()) {}

Services &DefaultServices()
{
    // Built on the first call only; every caller gets this same object.
    static Services s = [] {
        Services d;
        d.clock = &DefaultClock();
        d.ports = &DefaultPortTable();
        d.makeSerial = [] { return MakeQtSerialControl(DefaultPortTable()); };
        return d;
    }();
    return s;
}
