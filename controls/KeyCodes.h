#pragma once

// Keys as the classic key-down handler of a window sees them: a key code (letters and digits are
// their upper-case character codes, Insert 45, Delete 46, F1 112 ...) and the Shift argument, a
// mask of the modifier keys held.

#include <cstdint>

class QKeyEvent;

inline constexpr int16_t vbKeyInsert = 45;
inline constexpr int16_t vbKeyDelete = 46;
inline constexpr int16_t vbKeyC = 67;
inline constexpr int16_t vbKeyV = 86;
inline constexpr int16_t vbKeyX = 88;

// The bits of the Shift argument.
inline constexpr int16_t vbShiftMask = 1;
inline constexpr int16_t vbCtrlMask = 2;
inline constexpr int16_t vbAltMask = 4;

// The key code of a key press; 0 for a key that has none.
int16_t VbKeyCode(const QKeyEvent &e);
// The Shift argument of a key press: the modifier keys held.
int16_t VbShift(const QKeyEvent &e);
