#pragma once

#include "serial/DeviceLink.h"

#include <QByteArray>
#include <cstdint>

class IClock;
class ISerialControl;

// The programming-key link: key commands ("&ON", "&OF") and the transmitter transactions,
// 3 bytes out and exactly 2 bytes back, through which a transmitter's channel count is read and
// its setting bytes are read and written.
//
// Every routine blocks while it waits for its reply (no window events are processed). Each
// transaction starts by discarding the pending input; the line (see DeviceLink) also keeps a
// late reply of an earlier setting, or a part of one, from counting for another. Errors of the
// serial control (SerialError) go through to the caller.
class KeyProtocol {
public:
    // Transmitter commands (first byte of a request).
    static constexpr uint8_t kCmdNumCH = 0x53;  // 'S': channel count
    static constexpr uint8_t kCmdRead = 0x20;   // read one setting byte
    static constexpr uint8_t kCmdWrite = 0xA0;  // write one setting byte
    static constexpr uint8_t kCmdP = 0x50;      // 'P': sent once after the key is switched on

    // Setting addresses.
    static constexpr uint8_t kAddrModeBase = 167; // + channel 1..4: 0xA8..0xAB
    static constexpr uint8_t kAddrLedBase = 172;  // + LED index: 0xAC orange, 0xAD blue
    static constexpr uint8_t kAddrBuzzer = 0xAE;
    static constexpr uint8_t kAddrTempo = 0xAF;

    static constexpr int kTries = 3;

    // `book`: what the line knows of each port (see DeviceLink); without one it keeps its own.
    KeyProtocol(ISerialControl &serial, IClock &clock, PortBook *book = nullptr);

    // Switch the key on / off: the command, then up to 2 characters or 0.5 s; the answer is not
    // examined.
    void KeyOn();
    void KeyOff();
    // Waits ms milliseconds on the time of day.
    void Pausa(int16_t ms);
    // Writes the request 'P', 0x00, 0x00 as it is: no flush before it, no reply read after it.
    void InviaP();

    // One transaction: flush, write b1 b2 b3, collect the reply until 2 bytes have come or the
    // elapsed time rounded to whole seconds passes 1 (about 1.5 s). Exactly 2 bytes: b2 = r0,
    // b3 = r1, true. Otherwise false and b2, b3 keep their values.
    bool InviaCmd(uint8_t b1, uint8_t &b2, uint8_t &b3);

    // Channel count 1..4, or -1 after 3 bad tries.
    int16_t LeggiNumCH();
    // Mode 1..3 of channel ch (1..4), or -1.
    int16_t LeggiModoCH(int16_t ch);
    // LED idx (0 orange, 1 blue): 1 lit, 2 unlit, or -1.
    int16_t LeggiLed(int16_t idx);
    // Time as a list index: 0 for 16, 1 for 46, 2 for 128, 3 for 228, 0 for any other value of
    // the range 16..228; -1 when it cannot be read.
    int16_t LeggiTempo();
    // Buzzer as a list index: 0 on, 1 off; or -1.
    int16_t LeggiBuzzer();

    // Writes `value` as the mode of channel ch; true once the transmitter echoes it.
    bool ScriviModoCH(int16_t ch, uint8_t value);
    // Writes the time for the list index of the time list (-1 = no selection, written as 0).
    bool ScriviTempo(int listIndex);
    // Writes the buzzer for the list index of the buzzer list (-1 = no selection, written as 0).
    bool ScriviBuzzer(int listIndex);
    // Writes LED idx (0 orange, 1 blue): 1 when it is shown lit, 2 otherwise.
    bool ScriviLed(int16_t idx, bool lit);

    // The wire values for the list indexes of the time and buzzer lists (0 for no selection).
    static uint8_t TempoValue(int listIndex);
    static uint8_t BuzzerValue(int listIndex);

private:
    void KeyCommand(const QByteArray &command);
    // Up to 3 read tries at `address`; the first reply with r0 = address and lo <= r1 <= hi
    // gives r1, else -1.
    int ReadSetting(uint8_t address, uint8_t lo, uint8_t hi);
    // Up to 3 write tries of `value` at `address`; true on the first exact echo.
    bool WriteSetting(uint8_t address, uint8_t value);

    DeviceLink link_;
};
