/*
 * Memory programming interface simulator on a pseudo-terminal. It keeps 1000 eight-byte images and
 * a set of failing location numbers. TakeCommand splits the input into "&IC", 5-byte "&RD" and
 * 12-byte "&MM" commands, or into garbage, and Handle answers from the memory. Stores and Reads
 * decode the command log with their times. The accessors take the recursive mutex from Mutex(),
 * and the static helpers build the images and read commands that tests compare against.
 */
#include "support/sim/MpiSimulator.h"

#include <algorithm>

namespace sim {

// All 1000 locations start as the empty image, all bytes 0xFF.
MpiSimulator::MpiSimulator() : idReply_(DefaultIdReply()), memory_(kLocations, EmptyImage()) {}

MpiSimulator::~MpiSimulator()
{
    // Shutdown runs while the memory and the failing set that Handle reads still exist, before any
    // base-class destructor.
    Shutdown();
}

QByteArray MpiSimulator::DefaultIdReply()
{
    return "TUNOR433W01 MEMORY PROGRAMMING INTERFACE V1.2";
}

QByteArray MpiSimulator::IdReplyOfLength(int n)
{
    QByteArray r = "TUNOR433W01";
    // n up to 11 cuts the text, and n below 0 gives nothing; for example n = 15 gives the 11
    // characters followed by "----".
    if (n <= r.size())
        return r.left(std::max(0, n));
    return r + QByteArray(n - r.size(), '-');
}

void MpiSimulator::SetIdReply(const QByteArray &reply)
{
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    idReply_ = reply;
}

QByteArray MpiSimulator::IdReply() const
{
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    return idReply_;
}

QByteArray MpiSimulator::EmptyImage()
{
    return QByteArray(8, char(0xFF));
}

// The code and the counter are big-endian: Image(0xA1B2C3D4, 3, 0x0102) gives A1 B2 C3 D4 03 01 02
// 00.
QByteArray MpiSimulator::Image(uint32_t code, uint8_t channels, uint16_t counter, uint8_t tail)
{
    QByteArray b(8, '\0');
    b[0] = char(code >> 24);
    b[1] = char(code >> 16);
    b[2] = char(code >> 8);
    b[3] = char(code);
    b[4] = char(channels);
    b[5] = char(counter >> 8);
    b[6] = char(counter);
    b[7] = char(tail);
    return b;
}

void MpiSimulator::SetLocation(int n, const QByteArray &image)
{
    // A number outside 1..1000 is ignored without taking the lock.
    if (n < 1 || n > kLocations)
        return;
    // A longer image is cut to 8 bytes, and a shorter one is filled with 0xFF.
    QByteArray img = image.left(8);
    if (img.size() < 8)
        img += QByteArray(8 - img.size(), char(0xFF));
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    memory_[size_t(n - 1)] = img;
}

QByteArray MpiSimulator::Location(int n) const
{
    // Out-of-range numbers return an empty array, never an image.
    if (n < 1 || n > kLocations)
        return {};
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    return memory_[size_t(n - 1)];
}

void MpiSimulator::SetLocationFailing(int n, bool failing)
{
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    // Marking the same location twice keeps one entry, and unmarking an unmarked location does
    // nothing.
    if (failing)
        failing_.insert(n);
    else
        failing_.erase(n);
}

void MpiSimulator::ClearMemory()
{
    std::lock_guard<std::recursive_mutex> lock(Mutex());
    memory_.assign(kLocations, EmptyImage());
    // Both the memory and the failing marks are reset together.
    failing_.clear();
}

int MpiSimulator::LocationOfAddress(uint8_t hi, uint8_t lo)
{
    // The address must be a multiple of 8 between 8 and 8000: 16 gives location 2, and 12 gives 0.
    const int address = hi * 256 + lo;
    if (address % 8 != 0)
        return 0;
    const int n = address / 8;
    return n >= 1 && n <= kLocations ? n : 0;
}

QByteArray MpiSimulator::ReadCommand(int n)
{
    // 8 x n split into a high and a low byte: n = 300 gives address 2400, so the bytes are 0x09
    // 0x60.
    const int address = 8 * n;
    QByteArray c = "&RD";
    c += char((address >> 8) & 0xFF);
    c += char(address & 0xFF);
    return c;
}

QList<MpiStore> MpiSimulator::Stores() const
{
    QList<MpiStore> stores;
    for (const Command &c : Commands()) {
        // Incomplete or unrecognised commands never produce a store.
        if (!c.recognised || !c.bytes.startsWith("&MM") || c.bytes.size() != 12)
            continue;
        MpiStore s;
        // The store keeps the time at which the command was logged.
        s.t = c.t;
        s.payload = c.bytes.mid(3);
        const auto b = [&](int i) { return uint8_t(s.payload[i]); };
        // Payload indexes 4 and 6 are command bytes 7 and 9; malformed stores are still returned,
        // marked as not well formed.
        s.wellFormed = s.payload[4] == '-' && s.payload[6] == '-';
        s.code = uint32_t(b(0)) << 24 | uint32_t(b(1)) << 16 | uint32_t(b(2)) << 8 | b(3);
        s.channels = b(5);
        s.counter = uint16_t(b(7) << 8 | b(8));
        stores << s;
    }
    return stores;
}

QList<int> MpiSimulator::Reads() const
{
    QList<int> reads;
    for (const Command &c : Commands()) {
        if (c.recognised && c.bytes.startsWith("&RD") && c.bytes.size() == 5)
            reads << LocationOfAddress(uint8_t(c.bytes[3]), uint8_t(c.bytes[4]));
    }
    return reads;
}

PtyDevice::Take MpiSimulator::TakeCommand(const QByteArray &pending)
{
    static const QByteArray kIc = "&IC", kRd = "&RD", kMm = "&MM";
    const QByteArray head = pending.left(3);
    if (head == kIc)
        return {3, true};
    if (head == kRd)
        return {pending.size() >= 5 ? 5 : 0, true};
    if (head == kMm)
        return {pending.size() >= 12 ? 12 : 0, true};
    // A head that could still grow into a command, including empty input, waits for more bytes.
    if (head.size() < 3 && (kIc.startsWith(head) || kRd.startsWith(head) || kMm.startsWith(head)))
        return {0, true};
    // Garbage: everything up to the next '&' that could start a command.
    const int next = pending.indexOf('&', 1);
    return {next > 0 ? next : int(pending.size()), false};
}

Reply MpiSimulator::Handle(const QByteArray &command)
{
    if (command == "&IC")
        return Reply::Now(idReply_);
    if (command.startsWith("&RD")) {
        const int n = LocationOfAddress(uint8_t(command[3]), uint8_t(command[4]));
        // An address that names no location is answered like a failing one.
        if (n == 0 || failing_.count(n))
            return Reply::Now("FAIL-MEM");
        return Reply::Now(memory_[size_t(n - 1)]);
    }
    if (command.startsWith("&MM")) {
        // A payload missing either '-' gets silence; the memory is never changed by a store.
        if (command[7] != '-' || command[9] != '-')
            return Reply::Silence();
        return Reply::Now("OK----");
    }
    return Reply::Silence();
}

} // namespace sim
