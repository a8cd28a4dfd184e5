/*
 * Programming-key simulator on a pseudo-terminal, with the same protocol as the key model.
 * TakeCommand cuts the input into 3-byte commands, Handle answers each one from the Transmitter
 * record and the key flag, and Frames recovers the transmitter frames from the command log. Each
 * accessor locks the recursive mutex from Mutex(). Setting, SetSetting and Handle share the
 * address map in SettingRef, so the wire addresses and the test accessors always refer to the same
 * fields.
 */
#include "support/sim/KeySimulator.h"

namespace sim {

KeySimulator::KeySimulator() = default;

KeySimulator::~KeySimulator()
{
    // Shutdown runs in this body, while the members that Handle reads still exist; base-class
    // destructors run only afterwards.
    Shutdown();
}

void KeySimulator::SetIdReply(const QByteArray &reply)
{
    // The mutex is recursive, so a thread that already holds it can take it again.
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    idReply_ = reply;
}

QByteArray KeySimulator::IdReply() const
{
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    return idReply_;
}

bool KeySimulator::KeyOn() const
{
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    return keyOn_;
}

Transmitter KeySimulator::GetTransmitter() const
{
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    return tx_;
}

void KeySimulator::SetTransmitter(const Transmitter &tx)
{
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    tx_ = tx;
}

void KeySimulator::SetConnected(bool connected)
{
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    tx_.connected = connected;
}

uint8_t *KeySimulator::SettingRef(uint8_t address)
{
    switch (address) {
    // Subtracting 0xA8 turns 0xA8..0xAB into modes indexes 0..3; for example 0xAB maps to
    // modes[3], channel D.
    case 0xA8: case 0xA9: case 0xAA: case 0xAB: return &tx_.modes[address - 0xA8];
    case 0xAC: return &tx_.ledOrange;
    case 0xAD: return &tx_.ledBlue;
    case 0xAE: return &tx_.buzzer;
    case 0xAF: return &tx_.time;
    // A null result means no setting: Setting reports 0, SetSetting does nothing, and Handle stays
    // silent.
    default: return nullptr;
    }
}

uint8_t KeySimulator::Setting(uint8_t address) const
{
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    // The cast only works around SettingRef being non-const; nothing is written through the
    // pointer.
    const uint8_t *p = const_cast<KeySimulator *>(this)->SettingRef(address);
    return p ? *p : 0;
}

void KeySimulator::SetSetting(uint8_t address, uint8_t value)
{
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    // A write to an address outside 0xA8..0xAF is dropped without any effect.
    if (uint8_t *p = SettingRef(address))
        *p = value;
}

QByteArray KeySimulator::Frame(uint8_t b1, uint8_t b2, uint8_t b3)
{
    QByteArray f(3, '\0');
    f[0] = char(b1);
    f[1] = char(b2);
    f[2] = char(b3);
    return f;
}

bool KeySimulator::IsKeyCommand(const QByteArray &command)
{
    return command == "&IC" || command == "&ON" || command == "&OF";
}

QList<QByteArray> KeySimulator::Frames() const
{
    QList<QByteArray> frames;
    for (const Command &c : Commands()) {
        // Every 3-byte command is logged as recognised, so only the key commands are filtered out
        // here.
        if (c.recognised && !IsKeyCommand(c.bytes))
            frames << c.bytes;
    }
    return frames;
}

PtyDevice::Take KeySimulator::TakeCommand(const QByteArray &pending)
{
    // Key commands and transmitter frames are both 3 bytes. Parsing goes by position, so a
    // frame whose address or value byte happens to be '&' is still one frame.
    if (pending.size() < 3)
        return {0, true};
    // Requests split by position alone: the first 3 bytes are always taken as one recognised
    // command.
    return {3, true};
}

Reply KeySimulator::Handle(const QByteArray &command)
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
    // A disconnected transmitter silences frames only; "&IC", "&ON" and "&OF" still get their
    // answers.
    if (!tx_.connected)
        return Reply::Silence();
    // Indexes 0..2 are in range because TakeCommand always hands over exactly 3 bytes.
    const uint8_t b1 = uint8_t(command[0]), addr = uint8_t(command[1]), value = uint8_t(command[2]);
    switch (b1) {
    case kCount:
        // The zero third byte is dropped, so 2 channels give the reply [0x01, 0x02].
        return Reply::Now(Frame(0x01, tx_.channels, 0).left(2));
    case kRead:
        if (const uint8_t *p = SettingRef(addr))
            return Reply::Now(Frame(addr, *p, 0).left(2));
        return Reply::Silence();
    case kWrite:
        if (uint8_t *p = SettingRef(addr)) {
            *p = value;
            // The echo repeats the stored value, so the reply always matches the record.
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
