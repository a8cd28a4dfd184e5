#pragma once

#include <cstdint>

class DeviceLink;

// Identification of the two devices by "&IC" on one port, through the main window's serial
// control and its line. Each opens the port for the one exchange and leaves it closed, whatever
// happened; a port that is missing, busy or fails counts as no device. The identification texts
// have no fixed length: what a probe leaves unread of one is waited out (the line falls quiet)
// before the next probe of the same port asks again.

// Detection probe for the programming key: a reply of at least 8 characters containing
// "ZENTROVA", within 0.3 s. Uses the line settings in force.
bool CheckKey(DeviceLink &KeyComm, int16_t port);

// Detection probe for the memory programming interface: a reply of at least 41 characters
// containing "TUNOR433W01", within 0.3 s. Uses the line settings in force.
bool CheckMPI(DeviceLink &KeyComm, int16_t port);

// The stricter key check before the transmitter-settings window: sets "19200,N,8,1" (which then
// stays in force) and needs the reply to be exactly "ZENTROVA" within about 1 s; characters that
// follow it on the line without a pause make it fail.
bool CheckKeyTX(DeviceLink &KeyComm, int16_t port);
