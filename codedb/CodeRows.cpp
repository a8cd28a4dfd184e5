/*
 * Shares helpers for code rows of table Codici. They turn ticked channels into "X"/" " flags, find
 * a location's row, test whether a code is already stored, and fill a row's code fields inside an
 * open edit.
 */
#include "codedb/CodeRows.h"

#include "database/Dao.h"

ChannelFlags FlagsOf(const std::array<bool, 4> &ticked)
{
    ChannelFlags flags;
    // {true, false, false, true} gives {"X", " ", " ", "X"}.
    for (size_t i = 0; i < 4; ++i)
        flags[i] = ticked[i] ? QStringLiteral("X") : QStringLiteral(" ");
    return flags;
}

bool FindLocation(Recordset &rs, int32_t loc)
{
    // FindFirst searches from the start, so the first row with that LocMem is found.
    rs.FindFirst(QStringLiteral("LocMem=") + QString::number(loc));
    return !rs.NoMatch();
}

bool CheckPres(Recordset &rsRic, const QString &Cod, const ChannelFlags &Ch, int16_t TipoMem)
{
    bool risultato = false;
    // The code goes in as a quoted literal of exactly its text: a quote in it is looked up as a
    // quote and cannot change the criterion.
    const QString criterio = QStringLiteral("CodTrasm=") + SqlText(Cod);
    switch (TipoMem) {
    case 2:
    case 3:
        rsRic.FindFirst(criterio);
        risultato = rsRic.NoMatch();
        break;
    case 1: {
        static const char *campo[4] = {"ChA", "ChB", "ChC", "ChD"};
        // With flags {"X", " ", "X", " "}, ChA is searched and then ChC, and only the ChC search
        // sets the result.
        for (size_t i = 0; i < 4; ++i) {
            if (Ch[i] == QLatin1String("X")) {
                rsRic.FindFirst(criterio + QStringLiteral(" AND %1='X'").arg(QLatin1String(campo[i])));
                risultato = rsRic.NoMatch();
            }
        }
        break;
    }
    default:
        break;
    }
    return risultato;
}

void WriteCodeFields(Recordset &rs, const QString &CodTrasm, const ChannelFlags &Ch)
{
    rs.Fields("ChA") = Ch[0];
    rs.Fields("ChB") = Ch[1];
    rs.Fields("ChC") = Ch[2];
    rs.Fields("ChD") = Ch[3];
    rs.Fields("CodTrasm") = CodTrasm;
    // DaAggior True marks the row for sending by the save.
    rs.Fields("DaAggior") = true;
}
