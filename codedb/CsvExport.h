#pragma once

// The CSV export of the code-memory window: the lines written for the locations of table Codici
// that hold a code.

#include <QString>

#include <functional>

class QIODevice;
class Recordset;

// The code of a row as the export writes it: 8 upper-case hexadecimal digits. The text must be a
// number and nothing else (blanks around it are ignored): decimal digits with at most one decimal
// point, then optionally an exponent ("E" or "D" in either case, an optional sign and digits);
// any other text raises "Type mismatch". The number is read as the save reads a code, rounded to
// a whole number with halves to the even one ("1.5" and "2.5" are both 2); a result that does not
// fit the four code bytes of a location (0 to 4294967295) raises "Overflow".
QString CodiceHex(const QString &text);

// Writes to `out` one line for each row of `rs`, from its first row on in its order, whose
// CodTrasm is not the text of an empty location:
//     n;n;n;;;FHS;;;HHHHHHHH;A1;1;0 CR LF
// n counting the lines written from 1, HHHHHHHH the code as CodiceHex gives it. `afterRow` is
// called after each row, written or not. `rs` must hold a row (the engine raises "No current
// record." on an empty one). A code that CodiceHex refuses, an engine error or a
// write that `out` does not take whole (std::runtime_error with the device's error text) ends the
// export at once; the lines written until then stay written.
void WriteCsv(Recordset &rs, QIODevice &out, const std::function<void()> &afterRow = {});
