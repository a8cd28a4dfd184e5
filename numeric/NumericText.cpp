/*
 * Val copies the number's characters by hand into an ASCII buffer and lets strtod read it; the
 * checked conversions round half to even, then range-check.
 */
#include "numeric/NumericText.h"

#include <cmath>
#include <stdexcept>
#include <string>

double Val(const QString &text)
{
    std::string s;
    s.reserve(size_t(text.size()));
    int i = 0;
    const int n = int(text.size());
    auto isBlank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    // peek skips blanks before each character it returns, which is how blanks inside a number are
    // ignored.
    auto peek = [&]() -> QChar {
        while (i < n && isBlank(text[i]))
            ++i;
        return i < n ? text[i] : QChar();
    };

    QChar c = peek();
    if (c == u'+' || c == u'-') {
        s += char(c.unicode());
        ++i;
        c = peek();
    }
    bool digits = false;
    // Only ASCII digits count; other Unicode digits end the number.
    while (c.isDigit() && c.unicode() < 128) {
        s += char(c.unicode());
        digits = true;
        ++i;
        c = peek();
    }
    if (c == u'.') {
        s += '.';
        ++i;
        c = peek();
        while (c.isDigit() && c.unicode() < 128) {
            s += char(c.unicode());
            digits = true;
            ++i;
            c = peek();
        }
    }
    if (!digits)
        return 0.0;
    // An exponent without digits is dropped: "1e" reads 1 and "2D+" reads 2.
    if (c == u'e' || c == u'E' || c == u'd' || c == u'D') {
        std::string exp = "e";
        ++i;
        c = peek();
        if (c == u'+' || c == u'-') {
            exp += char(c.unicode());
            ++i;
            c = peek();
        }
        bool expDigits = false;
        while (c.isDigit() && c.unicode() < 128) {
            exp += char(c.unicode());
            expDigits = true;
            ++i;
            c = peek();
        }
        if (expDigits)
            s += exp;
    }
    const double v = std::strtod(s.c_str(), nullptr);
    // "1e999" makes strtod return infinity, which is turned into the overflow.
    if (!std::isfinite(v))
        throw std::overflow_error("Overflow");
    return v;
}

double RoundChecked(double v, double lo, double hi)
{
    const double r = std::nearbyint(v); // the default rounding mode rounds halves to even
    // The negated test also refuses a NaN. Example: CIntChecked(2.5) gives 2, while 32767.5 rounds
    // to 32768 and throws.
    if (!(r >= lo && r <= hi))
        throw std::overflow_error("Overflow");
    return r;
}

int16_t CIntChecked(double v)
{
    return static_cast<int16_t>(RoundChecked(v, -32768.0, 32767.0));
}

int32_t CLngChecked(double v)
{
    return static_cast<int32_t>(RoundChecked(v, -2147483648.0, 2147483647.0));
}
