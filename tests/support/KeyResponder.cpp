/*
 * Builds the reply function that ScriptedSerial calls with each write. The lambda captures `this`,
 * so the KeyResponder must outlive its use, and changes to its fields between writes change the
 * replies to later writes. Each reply is a single chunk that comes `delay` seconds after the
 * write.
 */
#include "support/KeyResponder.h"

std::map<uint8_t, uint8_t> KeyResponder::DefaultSettings()
{
    return {{0xA8, 1}, {0xA9, 1}, {0xAA, 1}, {0xAB, 1}, {0xAC, 1}, {0xAD, 2}, {0xAE, 1}, {0xAF, 46}};
}

ScriptedSerial::Responder KeyResponder::responder()
{
    return [this](const QByteArray &w) -> QList<ScriptedSerial::Chunk> {
        auto reply = [this](QByteArray b) { return QList<ScriptedSerial::Chunk>{{delay, b}}; };
        // Whole-write matches come before the three-byte check, so these are answered whatever
        // numCH holds.
        if (w == "&ON" || w == "&OF")
            return keyAnswer.isEmpty() ? QList<ScriptedSerial::Chunk>{} : reply(keyAnswer);
        if (w.size() != 3)
            return {};
        const uint8_t cmd = uint8_t(w[0]), addr = uint8_t(w[1]), value = uint8_t(w[2]);
        if (cmd == 0x50)
            return pAnswer.isEmpty() ? QList<ScriptedSerial::Chunk>{} : reply(pAnswer);
        // Among three-byte writes only 0x50 is answered without a transmitter; numCH 0 or 5
        // silences everything below.
        if (numCH < 1 || numCH > 4)
            return {};
        if (cmd == 0x53) {
            const char r[2] = {1, char(numCH)};
            return reply(QByteArray(r, 2));
        }
        if (cmd == 0x20) {
            auto it = settings.find(addr);
            if (it == settings.end())
                return {};
            const char r[2] = {char(addr), char(it->second)};
            return reply(QByteArray(r, 2));
        }
        if (cmd == 0xA0) {
            // A refused write leaves `settings` unchanged, so a later read at that address returns
            // the old value.
            if (failWrites.count(addr))
                return {};
            settings[addr] = value;
            const char r[2] = {char(addr), char(value)};
            return reply(QByteArray(r, 2));
        }
        return {};
    };
}
