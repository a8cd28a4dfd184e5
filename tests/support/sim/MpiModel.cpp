/*
 * Simulates the memory programming interface. Memory is a vector of 1000 eight-byte images, and a
 * set holds the location numbers marked failing. TakeRequest splits the pending input into "&IC",
 * 5-byte "&RD" and 12-byte "&MM" requests, or into garbage up to the next '&'. Answer replies from
 * the memory, and Stores and Reads decode the request log. The setters and getters lock through
 * Lock(), and the static helpers build the images and read commands that tests compare against.
 */
#include "support/sim/MpiModel.h"

#include <algorithm>

namespace sim {

// Every location starts empty, with all eight bytes 0xFF.
MpiModel::MpiModel() : idReply_(DefaultIdReply()), memory_(kLocations, EmptyImage()) {}

QByteArray MpiModel::DefaultIdReply()
{
    return "TUNOR433W01 MEMORY PROGRAMMING INTERFACE V1.2";
}

QByteArray MpiModel::IdReplyOfLength(int n)
{
    QByteArray r = "TUNOR433W01";
    // For n of 11 or less the text is cut, and a negative n gives an empty array; n = 40 gives the
    // 11 characters followed by 29 '-'.
    if (n <= r.size())
        return r.left(std::max(0, n));
    return r + QByteArray(n - r.size(), '-');
}

QByteArray MpiModel::EmptyImage()
{
    return QByteArray(8, char(0xFF));
}

// For example, Image(0x12345678, 5, 258) gives the bytes 12 34 56 78 05 01 02 00.
QByteArray MpiModel::Image(uint32_t code, uint8_t channels, uint16_t counter, uint8_t tail)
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

void MpiModel::SetLocation(int n, const QByteArray &image)
{
    // The range is checked before the lock is taken; numbers outside 1..1000 are ignored.
    if (n < 1 || n > kLocations)
        return;
    // A 3-byte image keeps its 3 bytes and gets five 0xFF bytes added.
    QByteArray img = image.left(8);
    if (img.size() < 8)
        img += QByteArray(8 - img.size(), char(0xFF));
    const auto lock = Lock();
    memory_[size_t(n - 1)] = img;
}

QByteArray MpiModel::Location(int n) const
{
    if (n < 1 || n > kLocations)
        return {};
    const auto lock = Lock();
    return memory_[size_t(n - 1)];
}

void MpiModel::SetLocationFailing(int n, bool failing)
{
    const auto lock = Lock();
    // Any int can be marked, but reads only ever reach numbers 1..1000.
    if (failing)
        failing_.insert(n);
    else
        failing_.erase(n);
}

void MpiModel::ClearMemory()
{
    const auto lock = Lock();
    memory_.assign(kLocations, EmptyImage());
    failing_.clear();
}

int MpiModel::LocationOfAddress(uint8_t hi, uint8_t lo)
{
    // Worked addresses: hi 0x00, lo 0x08 is address 8, location 1; 0x1F40 is 8000, location 1000;
    // 0x1F48 would be location 1001, so it gives 0.
    const int address = hi * 256 + lo;
    if (address % 8 != 0)
        return 0;
    const int n = address / 8;
    return n >= 1 && n <= kLocations ? n : 0;
}

QByteArray MpiModel::ReadCommand(int n)
{
    // This is the inverse of LocationOfAddress for 1..1000; n is not range-checked, and address
    // bits above 16 are dropped.
    const int address = 8 * n;
    QByteArray c = "&RD";
    c += char((address >> 8) & 0xFF);
    c += char(address & 0xFF);
    return c;
}

QList<MpiStore> MpiModel::Stores() const
{
    QList<MpiStore> stores;
    for (const Request &r : Requests()) {
        // Only complete 12-byte stores are decoded.
        if (!r.recognised || !r.bytes.startsWith("&MM") || r.bytes.size() != 12)
            continue;
        MpiStore s;
        s.payload = r.bytes.mid(3);
        const auto b = [&](int i) { return uint8_t(s.payload[i]); };
        // Payload indexes 4 and 6 are request bytes 7 and 9, the same bytes Answer checks; a
        // malformed store is still listed.
        s.wellFormed = s.payload[4] == '-' && s.payload[6] == '-';
        s.code = uint32_t(b(0)) << 24 | uint32_t(b(1)) << 16 | uint32_t(b(2)) << 8 | b(3);
        s.channels = b(5);
        // The counter is big-endian: bytes 0x01 0x02 give 258.
        s.counter = uint16_t(b(7) << 8 | b(8));
        stores << s;
    }
    return stores;
}

QList<int> MpiModel::Reads() const
{
    QList<int> reads;
    for (const Request &r : Requests()) {
        // A read of an address that names no location is listed as 0.
        if (r.recognised && r.bytes.startsWith("&RD") && r.bytes.size() == 5)
            reads << LocationOfAddress(uint8_t(r.bytes[3]), uint8_t(r.bytes[4]));
    }
    return reads;
}

DeviceModel::Take MpiModel::TakeRequest(const QByteArray &pending) const
{
    static const QByteArray kIc = "&IC", kRd = "&RD", kMm = "&MM";
    const QByteArray head = pending.left(3);
    if (head == kIc)
        return {3, true};
    if (head == kRd)
        return {pending.size() >= 5 ? 5 : 0, true};
    if (head == kMm)
        return {pending.size() >= 12 ? 12 : 0, true};
    // A partial prefix such as "&" or "&R" waits, and so does empty input, since every array
    // starts with an empty head.
    if (head.size() < 3 && (kIc.startsWith(head) || kRd.startsWith(head) || kMm.startsWith(head)))
        return {0, true};
    // Garbage: everything up to the next '&' that could start a command.
    const int next = pending.indexOf('&', 1);
    return {next > 0 ? next : int(pending.size()), false};
}

Reply MpiModel::Answer(const QByteArray &command)
{
    if (command == "&IC")
        return Reply::Now(idReply_);
    if (command.startsWith("&RD")) {
        const int n = LocationOfAddress(uint8_t(command[3]), uint8_t(command[4]));
        // n is 0 for an address that is not a multiple of 8 or lies outside 1..1000.
        if (n == 0 || failing_.count(n))
            return Reply::Now("FAIL-MEM");
        return Reply::Now(memory_[size_t(n - 1)]);
    }
    if (command.startsWith("&MM")) {
        // This is the same check as wellFormed in Stores; a store never changes the memory.
        if (command[7] != '-' || command[9] != '-')
            return Reply::Silence();
        return Reply::Now("OK----");
    }
    // Anything else gets no reply.
    return Reply::Silence();
}

} // namespace sim
