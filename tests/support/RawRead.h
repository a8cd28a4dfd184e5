#pragma once

#include "serial/SerialControl.h"

#include <QByteArray>
#include <QElapsedTimer>

// Reads what comes in on an open serial control until `count` bytes have come or `seconds`
// have passed, with none of the program's own rules for telling answers apart: for tests of the
// serial control and of the device simulators themselves.
inline QByteArray ReadAtLeast(ISerialControl &serial, int count, double seconds)
{
    QElapsedTimer timer;
    timer.start();
    QByteArray got = serial.Input();
    while (got.size() < count) {
        const qint64 left = qint64(seconds * 1000) - timer.elapsed();
        if (left <= 0)
            break;
        serial.WaitForInput(int(left));
        got += serial.Input();
    }
    return got;
}
