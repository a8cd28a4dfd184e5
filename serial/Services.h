#pragma once

#include <QString>
#include <functional>
#include <memory>

class IClock;
class PortBook;
class IPortTable;
class ISerialControl;

// The platform pieces that windows and protocol code use, gathered so that tests can hand in
// fakes (a fake clock, scripted serial controls, a port table over a test folder).
struct Services {
    Services();

    IClock *clock = nullptr;
    const IPortTable *ports = nullptr;
    // Makes a new serial control, as a window does for each control it owns.
    std::function<std::unique_ptr<ISerialControl>()> makeSerial;
    // What the device lines know of each port, shared by every window that these services make.
    std::shared_ptr<PortBook> book;
    // The program's own folder (data files beside the program); empty means the folder of the
    // running executable.
    QString programDir;
};

// The real clock, the port table beside the program and Qt SerialPort controls.
Services &DefaultServices();
