#pragma once

#include <QString>
#include <cstdint>

// The numeric value of a text, as the grid, the save and the dialogs read a code or a number
// typed into a box: the decimal number that the text begins with, blanks (spaces, tabs, CR and
// LF) ignored wherever they stand; reading stops at the first character that cannot continue the
// number; 0 when the text begins with no number. A sign, one decimal point and an exponent ("E"
// or "D" in either case, with an optional sign) are part of a number. Examples: "123abc" 123, " 1 2 3" 123, "---------" 0, "-5" -5,
// "1.5e2" 150, "" 0.
// A number too large for a double (e.g. "1e999") raises std::overflow_error ("Overflow").
double Val(const QString &text);

// Whole-number conversions of a value as the classic run time does them: rounded to the nearest
// whole number, halves to the even one; a result outside the type raises std::overflow_error
// ("Overflow").
int16_t CIntChecked(double v);
int32_t CLngChecked(double v);
// The same rounding with the range [lo, hi] given.
double RoundChecked(double v, double lo, double hi);
