#pragma once

#include "modules/BasLingua.h"

// The texts of the message table in every language, compiled in from modules/lingua.tsv at build
// time (tools/lingua.cmake); read only by CaricaLingua.
struct RigaLingua {
    // UTF-8 text of the entry, indexed by language number - 1 (Italian, English, French, German);
    // nullptr where that language has no text for the entry.
    const char *Testo[4];
};

// Entry n at index n - 1.
extern const RigaLingua TabellaLingua[NumMsgLingua];
