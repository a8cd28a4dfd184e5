#pragma once

#include "support/ScriptedSerial.h"

#include <map>
#include <set>

// A programming key with a transmitter behind it, as a responder for ScriptedSerial:
//  - "&ON" / "&OF" are answered with `keyAnswer` (nothing when it is empty);
//  - 'P' is answered with `pAnswer` (meant to be discarded by the next flush);
//  - with a transmitter (numCH 1..4): 'S' 00 00 -> 01 numCH; 0x20 addr 00 -> addr value for the
//    addresses in `settings` (silence for others); 0xA0 addr value -> stores it and echoes
//    addr value, except at the addresses in `failWrites` (silence);
//  - without a transmitter (numCH 0) transmitter requests get no answer.
// Every reply comes `delay` seconds after the request.
struct KeyResponder {
    QByteArray keyAnswer = "OK";
    QByteArray pAnswer = QByteArray("\x01\x03", 2);
    int numCH = 2;
    std::map<uint8_t, uint8_t> settings;
    std::set<uint8_t> failWrites;
    double delay = 0.004;

    // Settings of a transmitter: all channel modes "Normal" (1), time 46 ("3 sec."), buzzer
    // on (1), orange LED lit (1), blue LED unlit (2).
    static std::map<uint8_t, uint8_t> DefaultSettings();

    ScriptedSerial::Responder responder();
};
