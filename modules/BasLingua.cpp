/*
 * Copies one language's column of the compiled table into MsgLingua, entry n from row n - 1,
 * skipping texts that are missing.
 */
#include "modules/BasLingua.h"

#include "modules/BasLinguaTesti.h"

QString MsgLingua[NumMsgLingua + 1];

void CaricaLingua(int16_t NumLingua)
{
    const int lingua = NumLingua;
    if (lingua < 1 || lingua > 4)
        return;
    for (int n = 1; n <= NumMsgLingua; ++n) {
        const char *testo = TabellaLingua[n - 1].Testo[lingua - 1];
        if (testo)
            MsgLingua[n] = QString::fromUtf8(testo);
    }
}
