#pragma once

// The memory programming interface, holding a receiver's code memory of 1000 locations of
// 8 bytes, as a device model (see DeviceModel.h); MpiSimulator.h puts it on a pseudo-terminal.
//
// Requests and replies:
//   "&IC"                       -> the identification text (default DefaultIdReply(): 45
//                                  characters containing "TUNOR433W01")
//   "&RD" hi lo  (5 bytes)      -> the 8-byte image of location (hi*256+lo)/8, or "FAIL-MEM"
//                                  for a location marked failing or an address that is not
//                                  8 x (1..1000)
//   "&MM" + 9-byte payload      -> "OK----"; the store is logged (Stores()). The payload is
//        (code 4 bytes BE, '-', channel byte, '-', counter 2 bytes BE)
//                                  the memory is not changed: the payload names no location.
//                                  A payload without its two '-' gets no reply.
// Bytes that start no known request are logged as not recognised and get no reply. Faults per
// request through OverrideNext, e.g. a 9-byte read reply:
//     mpi.OverrideNext(1, sim::Fault::TooLong("!"), sim::StartsWith("&RD"));
//
//     sim::MpiModel mpi;
//     mpi.SetLocation(1, sim::MpiModel::Image(0x12345678, 0x05, 258));
//     mpi.SetLocationFailing(2);
//     mpi.SetIdReply(sim::MpiModel::IdReplyOfLength(40));   // not recognised by the program

#include "support/sim/DeviceModel.h"

#include <cstdint>
#include <set>
#include <vector>

namespace sim {

// One "&MM" store as received.
struct MpiStore {
    QByteArray payload;       // the 9 bytes after "&MM"
    bool wellFormed = false;  // bytes 5 and 7 are '-'
    uint32_t code = 0;        // bytes 1..4, big-endian
    uint8_t channels = 0;     // byte 6: bit 0 A, 1 B, 2 C, 3 D
    uint16_t counter = 0;     // bytes 8..9, big-endian
};

class MpiModel : public DeviceModel {
public:
    static constexpr int kLocations = 1000;

    MpiModel();

    // The default identification reply.
    static QByteArray DefaultIdReply();
    // "TUNOR433W01" padded with '-' to exactly n characters (cut when n < 11).
    static QByteArray IdReplyOfLength(int n);
    void SetIdReply(const QByteArray &reply) { Set(idReply_, reply); }
    QByteArray IdReply() const { return Get(idReply_); }

    // 8 bytes FF: an empty location.
    static QByteArray EmptyImage();
    // An image: code big-endian, channel byte, counter big-endian, last byte `tail`.
    static QByteArray Image(uint32_t code, uint8_t channels, uint16_t counter, uint8_t tail = 0);

    // Location n is 1..1000; other numbers are ignored (Location returns an empty array).
    // SetLocation pads or cuts the image to 8 bytes.
    void SetLocation(int n, const QByteArray &image);
    QByteArray Location(int n) const;
    // A failing location answers "FAIL-MEM" to every read.
    void SetLocationFailing(int n, bool failing = true);
    // Every location empty and none failing.
    void ClearMemory();

    // From the log: every store received, and the location number of every read (0 for an
    // address that names no location), in order.
    QList<MpiStore> Stores() const;
    QList<int> Reads() const;

    // The bytes the program sends to read location n: "&RD" hi lo with address 8 x n.
    static QByteArray ReadCommand(int n);

protected:
    Take TakeRequest(const QByteArray &pending) const override;
    Reply Answer(const QByteArray &request) override;

private:
    static int LocationOfAddress(uint8_t hi, uint8_t lo);

    QByteArray idReply_;
    std::vector<QByteArray> memory_; // index n-1
    std::set<int> failing_;
};

} // namespace sim
