#include "codedb/MemoriseCode.h"

#include "database/Dao.h"

#include <algorithm>

MemoriseOutcome MemoriseCode(Recordset &rsCod, Recordset &rsRic, int32_t LocMem, const QString &code,
                             const ChannelFlags &Ch, int16_t TipoMem)
{
    if (rsCod.RecordCount() < 1)
        return MemoriseOutcome::TableEmpty;
    // One location per channel needs a channel: without one there is nothing to look up, and
    // the code would be reported as stored when it is not.
    if (TipoMem == 1 && std::none_of(Ch.begin(), Ch.end(), [](const QString &f) { return f == QLatin1String("X"); }))
        return MemoriseOutcome::NoChannel;
    // The code is looked up and stored exactly as given.
    if (!CheckPres(rsRic, code, Ch, TipoMem))
        return MemoriseOutcome::AlreadyStored;
    if (!FindLocation(rsCod, LocMem))
        return MemoriseOutcome::NoSuchLocation;
    rsCod.Edit();
    WriteCodeFields(rsCod, code, Ch);
    rsCod.Update();
    return MemoriseOutcome::Stored;
}
