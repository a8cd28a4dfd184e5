/*
 * Builds the list of codes to add and writes it into table Codici. CountLocations takes the next
 * location number and the count of stored codes. BuildCodeList turns consecutive transmitter codes
 * and rows of the key file's pool into entries, marking each pool row taken as it goes.
 * WriteCodeList then puts the entries first into the empty locations and then into new rows after
 * the last one. The recordsets passed in are shared with the caller, and every function moves
 * their current row.
 */
#include "codedb/AddCodes.h"

#include "codedb/CodeDatabase.h"

#include <stdexcept>

namespace {

// The criterion of an empty location.
QString CriterioVuoto()
{
    // The empty-location text is quoted through SqlText, so the criterion matches only a CodTrasm
    // equal to that text.
    return QStringLiteral("CodTrasm=") + SqlText(QString::fromLatin1(CodVuoto));
}

// The list holds entries 1 to 1000; entry k of it, made when it is the next one. Any other
// position is a run-time error of the action.
constexpr int kCapacitaLista = 1000;
// k counts from 1, so k = 1 is element 0. When the list is shorter than k it grows to k default
// entries, so entries written in order 1, 2, 3 are appended one at a time.
CodNuovo &Voce(QList<CodNuovo> &lista, int k)
{
    // The bound is checked before resizing, so the list never passes 1000 entries and a refused k
    // leaves it unchanged.
    if (k < 1 || k > kCapacitaLista)
        throw std::out_of_range("Subscript out of range");
    if (lista.size() < k)
        lista.resize(k);
    return lista[k - 1];
}

// Lets either ListSteps callback be left empty.
void Call(const std::function<void()> &f)
{
    if (f)
        f();
}

// Marks the current pool row taken.
void Prendi(Recordset &rsVirt)
{
    // Edit, set and Update store the row at once, so the pool code stays taken even if a later
    // step fails.
    rsVirt.Edit();
    rsVirt.Fields("Stato") = QStringLiteral("L");
    rsVirt.Update();
}

// Memory type 1: one entry per code and ticked channel, at most 300 (303 when the last
// transmitter's channels cross the bound).
CodeList ListaPerCanale(int16_t NumTrasm, int32_t CodPart, int16_t NumCodVirt, const std::array<bool, 4> &ticked,
                        Recordset *rsVirt, const ListSteps &steps)
{
    CodeList lista;
    // sel holds the ticked channel indexes in order A to D, and n counts them; ticking B and D
    // gives sel = {1, 3}, n = 2.
    int sel[4];
    int n = 0;
    for (int c = 0; c < 4; ++c) {
        if (ticked[size_t(c)])
            sel[n++] = c;
    }
    int k = 1;
    bool finita = false;
    // Each call fills entry k with "X" in one channel only and advances k, so k is always one past
    // the last entry.
    auto riempi = [&](int32_t cod, int canale, const QString &virt) {
        CodNuovo &e = Voce(lista.CodNuovi, k);
        e.Cod = cod;
        std::array<bool, 4> solo{};
        solo[size_t(canale)] = true;
        e.Ch = FlagsOf(solo);
        e.CodVirt = virt;
        ++k;
    };
    // With 200 transmitters and two channels ticked, transmitter 150 brings k to 301, which stops
    // the loop with truncated set, since 150 < 200.
    for (int i = 1; i <= NumTrasm && !finita; ++i) {
        for (int s = 0; s < n; ++s)
            riempi(CodPart + i - 1, sel[s], QString());
        Call(steps.transmitter);
        if (k > 300) {
            finita = true;
            lista.truncated = i < NumTrasm || NumCodVirt > 0;
        }
    }
    for (int j = 1; j <= NumCodVirt && !finita; ++j) {
        // The pool row is marked before its entries are made, so a stop part-way through its
        // channels still leaves it taken.
        Prendi(*rsVirt);
        const int32_t codice = rsVirt->Fields("Codice").Value().toInt();
        for (int s = 0; s < n; ++s) {
            riempi(codice, sel[s], QStringLiteral("X"));
            if (k > 300) {
                finita = true;
                // Truncated when channels of this code or further virtual codes remain unwritten.
                lista.truncated = s < n - 1 || j < NumCodVirt;
                break;
            }
        }
        // Leaving before MoveNext keeps the pool's current row on the last code taken.
        if (finita)
            break;
        rsVirt->MoveNext();
        Call(steps.virtualCode);
    }
    return lista;
}

} // namespace

// Take 5 rows with rows 1 and 4 empty: NumCodMem goes 5, then 4 for the first row, then 3 when
// FindNext reaches row 4, and the next FindNext finds no match. An empty table returns ProxLoc 1
// and NumCodMem 0.
LocationCounts CountLocations(Recordset &rsCod)
{
    LocationCounts n;
    if (rsCod.RecordCount() < 1)
        return n;
    rsCod.MoveLast();
    // Rows are in LocMem order, so the last row holds the highest location.
    n.ProxLoc = rsCod.Fields("LocMem").Value().toInt() + 1;
    n.NumCodMem = rsCod.RecordCount();
    rsCod.MoveFirst();
    // The first row is checked on its own because FindNext searches from the row after the current
    // one.
    if (rsCod.Fields("CodTrasm").Value().toString() == QLatin1String(CodVuoto))
        --n.NumCodMem;
    const QString vuoto = CriterioVuoto();
    while (!rsCod.Eof()) {
        rsCod.FindNext(vuoto);
        if (rsCod.NoMatch())
            break;
        --n.NumCodMem;
    }
    return n;
}

DatabasePtr OpenKeyFile(const QString &dataFolder)
{
    return DBEngine::Instance().OpenDatabase(KeyFilePath(dataFolder), false, false, ConnectDati());
}

RecordsetPtr OpenAvailableCodes(Database &dbVirt)
{
    return dbVirt.OpenRecordset(QLatin1String(SqlKeyAvailable), dbOpenDynaset);
}

int32_t CountAvailable(Recordset &rsVirt)
{
    // An empty pool returns 0 without moving.
    if (rsVirt.RecordCount() < 1)
        return 0;
    rsVirt.MoveLast();
    return rsVirt.RecordCount();
}

CodeList BuildCodeList(int16_t TipoMem, int16_t NumTrasm, int32_t CodPart, int16_t NumCodVirt,
                       const std::array<bool, 4> &ticked, Recordset *rsVirt, const ListSteps &steps)
{
    // Only a request for virtual codes needs rsVirt, so a null one is accepted when NumCodVirt is
    // 0.
    if (NumCodVirt > 0) {
        if (!rsVirt)
            throw std::runtime_error("Object variable or With block variable not set");
        rsVirt->MoveFirst();
    }
    if (TipoMem == 1)
        return ListaPerCanale(NumTrasm, CodPart, NumCodVirt, ticked, rsVirt, steps);

    // One entry per code with the ticked channels.
    CodeList lista;
    const ChannelFlags Ch = FlagsOf(ticked);
    for (int i = 1; i <= NumTrasm; ++i) {
        // Entry i is transmitter i, and virtual code j follows at NumTrasm + j; with 3
        // transmitters and 2 virtual codes, the entries are 1–3 and then 4–5.
        CodNuovo &e = Voce(lista.CodNuovi, i);
        e.Cod = CodPart + i - 1;
        e.Ch = Ch;
        e.CodVirt = QString();
        Call(steps.transmitter);
    }
    for (int j = 1; j <= NumCodVirt; ++j) {
        CodNuovo &e = Voce(lista.CodNuovi, NumTrasm + j);
        // The code is read before its row is marked, and both refer to the same current pool row.
        e.Cod = rsVirt->Fields("Codice").Value().toInt();
        Prendi(*rsVirt);
        e.Ch = Ch;
        e.CodVirt = QStringLiteral("X");
        rsVirt->MoveNext();
        Call(steps.virtualCode);
    }
    return lista;
}

WriteOutcome WriteCodeList(Recordset &rsCod, Recordset &rsRic, const QList<CodNuovo> &CodNuovi, int32_t ProxLoc,
                           int16_t MaxCod, int16_t TipoMem, const std::function<void()> &step)
{
    WriteOutcome out;
    const int NumCodNuovi = int(CodNuovi.size());
    int32_t prossima = ProxLoc;
    int i = 0;  // the entry in hand, from 0

    auto scriviCampi = [&rsCod](const CodNuovo &e, const QString &s) {
        WriteCodeFields(rsCod, s, e.Ch);
        // Transmitter entries carry a null CodVirt and are stored as the empty text.
        rsCod.Fields("CodVirt") = e.CodVirt.isNull() ? QStringLiteral("") : e.CodVirt;
    };

    // Pass 1: into the empty locations, lowest first.
    if (rsCod.RecordCount() >= 1) {
        const QString vuoto = CriterioVuoto();
        // Each FindFirst finds the lowest empty location, because a location filled a moment ago
        // no longer matches. An entry refused by CheckPres uses no location.
        while (!rsCod.Eof() && i < NumCodNuovi) {
            const CodNuovo &e = CodNuovi[i];
            const QString s = QString::number(e.Cod);
            if (CheckPres(rsRic, s, e.Ch, TipoMem)) {
                rsCod.FindFirst(vuoto);
                // With no empty location left, i stays on the entry not yet handled, and pass 2
                // starts from it.
                if (rsCod.NoMatch())
                    break;
                rsCod.Edit();
                scriviCampi(e, s);
                rsCod.Update();
                ++out.reused;
            } else {
                out.skipped << e.Cod;
            }
            ++i;
            Call(step);
        }
        rsCod.MoveLast();
    }
    // Pass 2: new rows after the last location, up to the capacity.
    long contatore = rsCod.RecordCount() + 1;
    // Skipped entries advance contatore too. With MaxCod 100, 98 rows and 3 entries left,
    // contatore runs 99 and 100, then 101 exceeds the bound, so leftOut becomes 1.
    while (i < NumCodNuovi) {
        if (contatore > MaxCod) {
            out.leftOut = NumCodNuovi - i;
            break;
        }
        const CodNuovo &e = CodNuovi[i];
        const QString s = QString::number(e.Cod);
        if (CheckPres(rsRic, s, e.Ch, TipoMem)) {
            rsCod.AddNew();
            // prossima advances only for written rows, so skipped entries leave no gap in LocMem.
            rsCod.Fields("LocMem") = prossima;
            scriviCampi(e, s);
            rsCod.Update();
            ++prossima;
            ++out.appended;
        } else {
            out.skipped << e.Cod;
        }
        Call(step);
        ++i;
        ++contatore;
    }
    return out;
}
