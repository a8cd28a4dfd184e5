/*
 * Simulates the programming key. Key commands set or clear an on flag or return the identification
 * text, and 3-byte transmitter frames read or write one byte of the Transmitter record, chosen by
 * its wire address. TakeRequest cuts the pending input into 3-byte requests, Answer replies to
 * each one, and Frames picks the transmitter frames back out of the request log. Answer, Setting
 * and SetSetting all use the same address map in SettingRef, and the public accessors hold the
 * lock from Lock().
 */
#include "support/sim/KeyModel.h"

namespace sim {

uint8_t *KeyModel::SettingRef(uint8_t address)
{
    switch (address) {
    // The address minus 0xA8 gives the modes index, so 0xA8..0xAB map to 0..3; for example 0xAA
    // maps to modes[2], channel C.
    case 0xA8: case 0xA9: case 0xAA: case 0xAB: return &tx_.modes[address - 0xA8];
    case 0xAC: return &tx_.ledOrange;
    case 0xAD: return &tx_.ledBlue;
    case 0xAE: return &tx_.buzzer;
    case 0xAF: return &tx_.time;
    // Any other address has no setting: Setting then returns 0 and a read or write frame gets
    // silence.
    default: return nullptr;
    }
}

uint8_t KeyModel::Setting(uint8_t address) const
{
    const auto lock = Lock();
    // SettingRef is not const, so this cast is needed; the pointer it returns is only read here.
    const uint8_t *p = const_cast<KeyModel *>(this)->SettingRef(address);
    return p ? *p : 0;
}

void KeyModel::SetSetting(uint8_t address, uint8_t value)
{
    const auto lock = Lock();
    if (uint8_t *p = SettingRef(address))
        *p = value;
}

QByteArray KeyModel::Frame(uint8_t b1, uint8_t b2, uint8_t b3)
{
    QByteArray f(3, '\0');
    f[0] = char(b1);
    f[1] = char(b2);
    f[2] = char(b3);
    return f;
}

bool KeyModel::IsKeyCommand(const QByteArray &command)
{
    return command == "&IC" || command == "&ON" || command == "&OF";
}

QList<QByteArray> KeyModel::Frames() const
{
    QList<QByteArray> frames;
    for (const Request &r : Requests()) {
        // TakeRequest marks every 3 bytes as recognised, so this keeps every request except the
        // three key commands.
        if (r.recognised && !IsKeyCommand(r.bytes))
            frames << r.bytes;
    }
    return frames;
}

DeviceModel::Take KeyModel::TakeRequest(const QByteArray &pending) const
{
    // Key commands and transmitter frames are both 3 bytes. Parsing goes by position, so a
    // frame whose address or value byte happens to be '&' is still one frame.
    if (pending.size() < 3)
        return {0, true};
    // Every 3 bytes count as recognised, including bytes that match no command; those get silence
    // from Answer.
    return {3, true};
}

Reply KeyModel::Answer(const QByteArray &command)
{
    if (command == "&IC")
        return Reply::Now(idReply_);
    if (command == "&ON") {
        keyOn_ = true;
        return Reply::Now("OK");
    }
    if (command == "&OF") {
        keyOn_ = false;
        return Reply::Now("OK");
    }
    // Key commands are still answered when the transmitter is disconnected; only transmitter
    // frames go unanswered.
    if (!tx_.connected)
        return Reply::Silence();
    const uint8_t b1 = uint8_t(command[0]), addr = uint8_t(command[1]), value = uint8_t(command[2]);
    switch (b1) {
    case kCount:
        // left(2) drops the zero third byte, so with 4 channels the reply is [0x01, 0x04].
        return Reply::Now(Frame(0x01, tx_.channels, 0).left(2));
    case kRead:
        if (const uint8_t *p = SettingRef(addr))
            return Reply::Now(Frame(addr, *p, 0).left(2));
        return Reply::Silence();
    case kWrite:
        if (uint8_t *p = SettingRef(addr)) {
            *p = value;
            return Reply::Now(Frame(addr, value, 0).left(2));
        }
        return Reply::Silence();
    case kP:
        return Reply::Now(Frame(0x50, 0x00, 0).left(2));
    default:
        return Reply::Silence();
    }
}

} // namespace sim
