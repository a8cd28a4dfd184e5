#pragma once

#include <QString>

#include <cstdint>

// Number of entries in the message table.
constexpr int NumMsgLingua = 371;

// The message table: the user-visible texts of the code-memory window and its dialogs (titles,
// captions, inline messages, message boxes), read by entry number, MsgLingua[1] to MsgLingua[371];
// element 0 is not used. The numbering does not change with the language.
//
// Every entry is empty when the program starts; CaricaLingua is the only writer and the windows
// only read. Texts are exact to the character: blanks at either end are part of them (several are
// pieces that a window completes with a value), CR LF separates the lines of a text, and "&"
// marks the access key of a caption.
extern QString MsgLingua[NumMsgLingua + 1];

// Fills the table for one language: 1 Italian, 2 English, 3 French, 4 German. Any other number
// (0, negative, 5 or more) changes nothing and reports nothing. An entry for which the language
// has no text keeps the value it had.
void CaricaLingua(int16_t NumLingua);
