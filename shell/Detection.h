#pragma once

#include <cstdint>

class IClock;
class ISerialControl;

// Identification of the two devices by "&IC" on one port, through the main window's serial
// control. Each opens the port for the one exchange and leaves it closed, whatever happened;
// a port that is missing, busy or fails counts as no device.

// Detection probe for the programming key: a reply of at least 8 characters containing
// "ZENTROVA", within 0.3 s. Uses the line settings in force.
bool CheckKey(ISerialControl &KeyComm, IClock &clock, const int16_t &port);

// Detection probe for the memory programming interface: a reply of at least 41 characters
// containing "TUNOR433W01", within 0.3 s. Uses the line settings in force.
bool CheckMPI(ISerialControl &KeyComm, IClock &clock, const int16_t &port);

// The stricter key check before the transmitter-settings window: sets "19200,N,8,1" (which then
// stays in force) and needs the reply to be exactly "ZENTROVA" within about 1 s.
bool CheckKeyTX(ISerialControl &KeyComm, IClock &clock, const int16_t &port);
