#pragma once

// The programming key, with (or without) a transmitter behind it, as a device model (see
// DeviceModel.h); KeySimulator.h puts it on a pseudo-terminal.
//
// Everything the program sends to the key is 3 bytes long:
//   key commands         "&IC" -> the identification text (default "ZENTROVA")
//                        "&ON" -> "OK", the key is on     "&OF" -> "OK", the key is off
//   transmitter frames   [0x53,0,0]        -> [0x01, channel count]
//                        [0x20,addr,0]     -> [addr, value]  for addr 0xA8..0xAF
//                        [0xA0,addr,value] -> stores value, echoes [addr, value]
//                        [0x50,0,0] ('P')  -> [0x50, 0x00] (the program discards it)
// Frames with another command byte or address get no reply; with no transmitter connected
// no frame gets a reply. The key answers at once unless SetReplyDelay or an override says
// otherwise (see DeviceModel.h for faults: silence, garbage, too short/long, split, late).
//
// Setting addresses: 0xA8..0xAB mode of channels A..D (1 "Normal", 2 "3 sec.", 3 "OFF"),
// 0xAC orange LED and 0xAD blue LED (1 lit, 2 unlit), 0xAE buzzer (1 on, 2 off),
// 0xAF time (16, 46, 128, 228).
//
//     sim::KeyModel key;
//     sim::Transmitter tx; tx.channels = 4; tx.time = 228;
//     key.SetTransmitter(tx);
//     key.OverrideNext(1, sim::Fault::Silence(), sim::StartsWith(QByteArray("\xA0\xAA", 2)));
//     ... program writes its settings ...
//     QCOMPARE(key.Frames().last(), QByteArray("\xA0\xAA\x02", 3));
//     QCOMPARE(key.GetTransmitter().modes[2], 2);

#include "support/sim/DeviceModel.h"

#include <array>
#include <cstdint>

namespace sim {

struct Transmitter {
    bool connected = true;
    uint8_t channels = 2;                  // sent as r1 of the count reply (any byte value)
    std::array<uint8_t, 4> modes{1, 1, 1, 1}; // 0xA8..0xAB
    uint8_t ledOrange = 2;                 // 0xAC
    uint8_t ledBlue = 2;                   // 0xAD
    uint8_t buzzer = 1;                    // 0xAE
    uint8_t time = 16;                     // 0xAF
};

class KeyModel : public DeviceModel {
public:
    static constexpr uint8_t kCount = 0x53, kRead = 0x20, kWrite = 0xA0, kP = 0x50;

    // The reply to "&IC" (default "ZENTROVA"; e.g. "ZENTROVA!!" or "OTHERKEY" for tests).
    void SetIdReply(const QByteArray &reply) { Set(idReply_, reply); }
    QByteArray IdReply() const { return Get(idReply_); }

    // Whether the last key command was "&ON" (false at start and after "&OF").
    bool KeyOn() const { return Get(keyOn_); }

    Transmitter GetTransmitter() const { return Get(tx_); }
    void SetTransmitter(const Transmitter &tx) { Set(tx_, tx); }
    void SetConnected(bool connected) { Set(tx_.connected, connected); }
    // One setting by its wire address 0xA8..0xAF (Setting returns 0 for another address).
    uint8_t Setting(uint8_t address) const;
    void SetSetting(uint8_t address, uint8_t value);

    // Every 3-byte transmitter frame received, in order (key commands left out).
    QList<QByteArray> Frames() const;
    // A frame as bytes: Frame(0xA0, 0xAF, 0xE4).
    static QByteArray Frame(uint8_t b1, uint8_t b2, uint8_t b3);
    // Whether these 3 bytes are a key command ("&IC", "&ON", "&OF").
    static bool IsKeyCommand(const QByteArray &command);

protected:
    Take TakeRequest(const QByteArray &pending) const override;
    Reply Answer(const QByteArray &request) override;

private:
    uint8_t *SettingRef(uint8_t address);

    QByteArray idReply_ = "ZENTROVA";
    bool keyOn_ = false;
    Transmitter tx_;
};

} // namespace sim
