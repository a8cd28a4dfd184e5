#include "protocol/KeyProtocol.h"

#include "serial/Clock.h"

namespace {
// A key command waits for up to 2 characters or half a second; its answer is not examined, so
// nothing is owed for it.
constexpr ReplyWait kKeyCommandWait{2, 0.5f, WaitRule::Deadline, AnswerLength::Exact, false, false};
// A transaction waits for 2 bytes while the elapsed time, rounded to whole seconds, is at most 1.
// Every answer starts with the address asked for (1 for the channel count), which tells the late
// answers of one setting from another's.
ReplyWait TransactionWait(uint8_t b1, uint8_t address)
{
    ReplyWait w{2, 1.0f, WaitRule::RoundedElapsed, AnswerLength::Exact};
    w.lead = b1 == KeyProtocol::kCmdNumCH ? 0x01 : address;
    w.alike = false; // a bad reply and then a good one are both the transmitter's
    return w;
}
} // namespace

KeyProtocol::KeyProtocol(ISerialControl &serial, IClock &clock, PortBook *book) : link_(serial, clock, book) {}

void KeyProtocol::KeyCommand(const QByteArray &command)
{
    link_.Exchange(command, kKeyCommandWait); // the answer means nothing to us
}

void KeyProtocol::KeyOn()
{
    KeyCommand(QByteArrayLiteral("&ON"));
}

void KeyProtocol::KeyOff()
{
    KeyCommand(QByteArrayLiteral("&OF"));
}

void KeyProtocol::Pausa(int16_t ms)
{
    link_.Pause(ms / 1000.0);
}

void KeyProtocol::InviaP()
{
    const char p[3] = {char(kCmdP), 0x00, 0x00};
    link_.Send(QByteArray(p, 3));
}

bool KeyProtocol::InviaCmd(uint8_t b1, uint8_t &b2, uint8_t &b3)
{
    const char request[3] = {char(b1), char(b2), char(b3)};
    const QByteArray reply = link_.Exchange(QByteArray(request, 3), TransactionWait(b1, b2));
    if (reply.size() != 2)
        return false;
    b2 = static_cast<uint8_t>(reply[0]);
    b3 = static_cast<uint8_t>(reply[1]);
    return true;
}

int16_t KeyProtocol::LeggiNumCH()
{
    for (int t = 0; t < kTries; ++t) {
        uint8_t b2 = 0, b3 = 0;
        if (InviaCmd(kCmdNumCH, b2, b3) && b2 == 1 && b3 >= 1 && b3 <= 4)
            return b3;
    }
    return -1;
}

int KeyProtocol::ReadSetting(uint8_t address, uint8_t lo, uint8_t hi)
{
    for (int t = 0; t < kTries; ++t) {
        uint8_t b2 = address, b3 = 0;
        if (InviaCmd(kCmdRead, b2, b3) && b2 == address && b3 >= lo && b3 <= hi)
            return b3;
    }
    return -1;
}

bool KeyProtocol::WriteSetting(uint8_t address, uint8_t value)
{
    for (int t = 0; t < kTries; ++t) {
        uint8_t b2 = address, b3 = value;
        if (InviaCmd(kCmdWrite, b2, b3) && b2 == address && b3 == value)
            return true;
    }
    return false;
}

int16_t KeyProtocol::LeggiModoCH(int16_t ch)
{
    return static_cast<int16_t>(ReadSetting(static_cast<uint8_t>(kAddrModeBase + ch), 1, 3));
}

int16_t KeyProtocol::LeggiLed(int16_t idx)
{
    return static_cast<int16_t>(ReadSetting(static_cast<uint8_t>(kAddrLedBase + idx), 1, 2));
}

int16_t KeyProtocol::LeggiTempo()
{
    switch (ReadSetting(kAddrTempo, 16, 228)) {
    case -1: return -1;
    case 46: return 1;
    case 128: return 2;
    case 228: return 3;
    default: return 0; // 16, and any other value of the range
    }
}

int16_t KeyProtocol::LeggiBuzzer()
{
    const int v = ReadSetting(kAddrBuzzer, 1, 2);
    return static_cast<int16_t>(v < 0 ? -1 : v - 1);
}

uint8_t KeyProtocol::TempoValue(int listIndex)
{
    switch (listIndex) {
    case 0: return 16;
    case 1: return 46;
    case 2: return 128;
    case 3: return 228;
    default: return 0;
    }
}

uint8_t KeyProtocol::BuzzerValue(int listIndex)
{
    switch (listIndex) {
    case 0: return 1;
    case 1: return 2;
    default: return 0;
    }
}

bool KeyProtocol::ScriviModoCH(int16_t ch, uint8_t value)
{
    return WriteSetting(static_cast<uint8_t>(kAddrModeBase + ch), value);
}

bool KeyProtocol::ScriviTempo(int listIndex)
{
    return WriteSetting(kAddrTempo, TempoValue(listIndex));
}

bool KeyProtocol::ScriviBuzzer(int listIndex)
{
    return WriteSetting(kAddrBuzzer, BuzzerValue(listIndex));
}

bool KeyProtocol::ScriviLed(int16_t idx, bool lit)
{
    return WriteSetting(static_cast<uint8_t>(kAddrLedBase + idx), lit ? 1 : 2);
}
