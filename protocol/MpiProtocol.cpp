/*
 * Turns the memory interface's data to and from bytes. A location number becomes a two-byte
 * address for "&RD". An 8-byte image is split into a 32-bit code, four channel flags and a 16-bit
 * counter. "&MM" carries a code, its flags and a counter for one location. Reads and stores are
 * each tried up to three times through the device link.
 */
#include "protocol/MpiProtocol.h"


#include <stdexcept>

namespace {

constexpr int kAttempts = 3;
const QByteArray kFailMem = QByteArrayLiteral("FAIL-MEM");
const QByteArray kStoreOk = QByteArrayLiteral("OK----");
// A read waits 0.1 s for the 8-byte image or "FAIL-MEM", a store 1.0 s for "OK----" (six
// characters of any other kind are its failure).
constexpr ReplyWait kReadWait{8, 0.1f, WaitRule::Deadline, AnswerLength::Exact, false, true, -1, "FAIL-MEM"};
constexpr ReplyWait kStoreWait{6, 1.0f, WaitRule::Deadline, AnswerLength::Exact, false, true, -1, nullptr, "OK----"};

char Byte(unsigned v)
{
    return static_cast<char>(static_cast<unsigned char>(v & 0xFF));
}

} // namespace

QString MpiProtocol::CalcLoc(int16_t Pos)
{
    // The address is Pos × 8: Pos 3 gives 24, written "0018". Pos 4096 would give 32768 and
    // overflows. Negative results are written in 16-bit two's complement, so Pos −1 gives "FFF8".
    const int32_t address = (int32_t(Pos) - 1) * 8 + 8;
    if (address < INT16_MIN || address > INT16_MAX)
        throw std::overflow_error("Overflow");
    return QStringLiteral("%1").arg(uint16_t(address), 4, 16, QLatin1Char('0')).toUpper();
}

bool MpiProtocol::LeggiLoc(int16_t Pos, QByteArray &Dati)
{
    const QString a = CalcLoc(Pos);
    // The four hex digits split into a high and a low address byte: "0018" gives 0x00 and 0x18.
    const int hi = a.mid(0, 2).toInt(nullptr, 16);
    const int lo = a.mid(2, 2).toInt(nullptr, 16);
    QByteArray command = QByteArrayLiteral("&RD");
    command += Byte(hi);
    command += Byte(lo);

    bool ok = false;
    for (int tentativi = kAttempts; !ok && tentativi >= 1; --tentativi) {
        const QByteArray reply = link_.Exchange(command, kReadWait);
        // An 8-byte reply equal to "FAIL-MEM" is the device refusing the read. Dati changes only
        // when a try succeeds.
        if (reply.size() == 8 && reply != kFailMem) {
            ok = true;
            Dati = reply;
        }
    }
    return ok;
}

void MpiProtocol::Byte2Cod(const QByteArray &CodTot, uint32_t &CodTr, int16_t &ChA, int16_t &ChB, int16_t &ChC,
                           int16_t &ChD, int32_t &NumCont, int16_t TipoMem)
{
    (void)TipoMem;
    if (CodTot.size() < 8)
        throw std::invalid_argument("Invalid procedure call or argument");
    auto b = [&](int i) { return uint32_t(static_cast<unsigned char>(CodTot[i - 1])); };

    // Four 0xFF code bytes mark an empty location, and every output is zeroed.
    if (b(1) == 0xFF && b(2) == 0xFF && b(3) == 0xFF && b(4) == 0xFF) {
        CodTr = 0;
        ChA = ChB = ChC = ChD = VbFalse;
        NumCont = 0;
        return;
    }
    // Bytes 6 and 7 hold the counter high byte first, byte 5 the channel bits A to D from bit 0
    // up, and bytes 1 to 4 the code.
    NumCont = int32_t(b(6) * 256 + b(7));
    CodTr = (b(1) << 24) | (b(2) << 16) | (b(3) << 8) | b(4);
    const uint32_t ch = b(5);
    ChA = (ch & 0x01) ? VbTrue : VbFalse;
    ChB = (ch & 0x02) ? VbTrue : VbFalse;
    ChC = (ch & 0x04) ? VbTrue : VbFalse;
    ChD = (ch & 0x08) ? VbTrue : VbFalse;
}

QByteArray MpiProtocol::Cod2Byte(uint32_t Num, int16_t ChA, int16_t ChB, int16_t ChC, int16_t ChD, int32_t NumCont)
{
    int ch = 0;
    if (ChA == VbTrue)
        ch += 1;
    if (ChB == VbTrue)
        ch += 2;
    if (ChC == VbTrue)
        ch += 4;
    if (ChD == VbTrue)
        ch += 8;
    // Only the low 16 bits of the counter are sent: 70000 becomes 4464.
    const uint32_t counter = uint32_t(NumCont) & 0xFFFF;

    QByteArray payload;
    payload += Byte(Num >> 24);
    payload += Byte(Num >> 16);
    payload += Byte(Num >> 8);
    payload += Byte(Num);
    payload += '-';
    payload += Byte(ch);
    payload += '-';
    payload += Byte(counter >> 8);
    payload += Byte(counter);
    return payload;
}

bool MpiProtocol::ScriviLoc(int16_t NumLoc, uint32_t NumCod, const QString &tmpChA,
                            const QString &tmpChB, const QString &tmpChC, const QString &tmpChD,
                            int32_t NumCont)
{
    // Only the exact text "X" marks a channel as set.
    auto flag = [](const QString &text) { return text == QLatin1String("X") ? VbTrue : VbFalse; };
    const QByteArray command = QByteArrayLiteral("&MM")
        + Cod2Byte(NumCod, flag(tmpChA), flag(tmpChB), flag(tmpChC), flag(tmpChD), NumCont);

    // Two rows may send the same bytes: the store of each row is a call of its own.
    const QByteArray call = command + Byte(uint16_t(NumLoc) >> 8) + Byte(uint16_t(NumLoc));
    bool ok = false;
    for (int tentativi = kAttempts; !ok && tentativi > 0; --tentativi) {
        const QByteArray reply = link_.Exchange(command, kStoreWait, call);
        // Only the exact "OK----" counts as stored.
        ok = reply == kStoreOk;
    }
    return ok;
}
