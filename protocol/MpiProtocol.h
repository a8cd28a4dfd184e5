#pragma once

// The link to the memory programming interface: reading one 8-byte location of the code memory
// ("&RD") and storing one code ("&MM"), with the codec between a location's bytes and the values
// of a code row.
//
// Wire formats:
//   read   "&RD" + address high byte + address low byte (5 bytes); the reply is the 8-byte
//          location image, or "FAIL-MEM" when the interface cannot read the location.
//   store  "&MM" + 9-byte payload (12 bytes); the reply is exactly "OK----".
// Location n (1..1000) lives at byte address 8 x n. There is no terminator and no checksum;
// replies are told apart by length and content only.
//
// Location image: bytes 1-4 the code (big-endian), byte 5 the channel bits (bit 0 A .. bit 3 D),
// bytes 6-7 the counter (big-endian, 0..65535), byte 8 unused. Bytes 1-4 all 0xFF: empty.
// Store payload: code (4 bytes big-endian), '-', channel byte 0x00..0x0F, '-', counter's low 16
// bits (big-endian).
//
// Codes are 32-bit unsigned on the wire. A code from 2147483648 to 4294967295 (first byte 0x80 or
// more, the four bytes not all 0xFF) is decoded as that unsigned value, and a store of such a
// value sends exactly those four bytes back: nothing is truncated or reinterpreted either way.
//
// Flags follow the classic Boolean convention: True is -1, False is 0.

#include "serial/DeviceLink.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

class IClock;
class ISerialControl;

constexpr int16_t VbTrue = -1;
constexpr int16_t VbFalse = 0;

class MpiProtocol {
public:
    // `book`: what the line knows of each port (see DeviceLink); without one it keeps its own.
    MpiProtocol(ISerialControl &comm, IClock &clock, PortBook *book = nullptr) : link_(comm, clock, book) {}

    // The 4-digit upper-case hexadecimal address of location `Pos`: (Pos - 1) x 8 + 8, e.g.
    // "0008" for location 1 and "1F40" for location 1000. A result outside the signed 16-bit
    // range raises std::overflow_error; a negative one is shown in 16-bit two's complement.
    static QString CalcLoc(int16_t Pos);

    // Reads location `Pos`: up to 3 attempts, each a flush, the 5-byte command and a wait of
    // 0.1 s for 8 characters, one attempt right after the other. Every read of the same location
    // in a row (the repeats after the user's Yes included) is one call on the line: a later
    // attempt also takes an earlier one's late image, and an image that another location still
    // owes is never taken for this one's (see DeviceLink). Success needs exactly 8 characters
    // other than "FAIL-MEM"; then `Dati` receives them and the result is true. On failure `Dati`
    // is left as it was.
    // SerialError from the control goes through to the caller.
    bool LeggiLoc(int16_t Pos, QByteArray &Dati);

    // Decodes an 8-byte image (a shorter one raises std::invalid_argument). `TipoMem` is
    // accepted and not used.
    static void Byte2Cod(const QByteArray &CodTot, uint32_t &CodTr, int16_t &ChA, int16_t &ChB, int16_t &ChC,
                         int16_t &ChD, int32_t &NumCont, int16_t TipoMem);

    // The 9-byte store payload. A channel bit is set only for a flag equal to True (-1); the
    // counter contributes its low 16 bits.
    static QByteArray Cod2Byte(uint32_t Num, int16_t ChA, int16_t ChB, int16_t ChC, int16_t ChD, int32_t NumCont);

    // Stores a code: up to 3 attempts, each a flush, "&MM" + payload and a wait of 1.0 s for 6
    // characters; true on exactly "OK----", also a late one to an earlier attempt of this same
    // store. The stores of one row in a row are one call on the line, told apart from another
    // row's by `NumLoc` (two rows may send the same bytes), so an acknowledgement that another
    // store still owes never counts for this one.
    // A channel is enabled only by the text "X".
    // `NumLoc` is not sent: the store command carries no location.
    bool ScriviLoc(int16_t NumLoc, uint32_t NumCod, const QString &tmpChA, const QString &tmpChB,
                   const QString &tmpChC, const QString &tmpChD, int32_t NumCont);

private:
    DeviceLink link_;
};
