/*
 * Builds the process-wide service set once, on first use: the default clock, the port table, and a
 * factory for Qt serial controls.
 */
#include "platform/Services.h"

#include "platform/Clock.h"
#include "platform/PortTable.h"
#include "platform/SerialControl.h"

Services &DefaultServices()
{
    static Services s = [] {
        Services d;
        d.clock = &DefaultClock();
        d.ports = &DefaultPortTable();
        d.makeSerial = [] { return MakeQtSerialControl(DefaultPortTable()); };
        return d;
    }();
    return s;
}
