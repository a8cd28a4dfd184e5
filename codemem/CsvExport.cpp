/*
 * Writes the same CSV lines as the export in codedb, but reads a code only as plain decimal
 * digits: no sign, decimal point or exponent, and no rounding.
 */
#include "codemem/CsvExport.h"

#include "codedb/CodeDatabase.h"
#include "database/Dao.h"

#include <QIODevice>

#include <stdexcept>

QString CodiceHex(const QString &text)
{
    const QString t = text.trimmed();
    // Empty text fails here, so a Null code, read as the empty text, raises "Type mismatch"; so
    // does "12.0".
    bool digits = !t.isEmpty();
    for (const QChar ch : t)
        digits = digits && ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    if (!digits)
        throw std::invalid_argument("Type mismatch");
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok);
    // toULongLong fails beyond the 64-bit range, so a run of 21 digits is Overflow, as is
    // 4294967296.
    if (!ok || v > 0xFFFFFFFFull)
        throw std::overflow_error("Overflow");
    // 4294967295 gives "FFFFFFFF", 10 gives "0000000A".
    return QString::number(v, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

void WriteCsv(Recordset &rs, QIODevice &out, const std::function<void()> &afterRow)
{
    // The running number is a 16-bit integer, as the table holds at most 1000 rows.
    int16_t n = 1;
    rs.MoveFirst();
    while (!rs.Eof()) {
        const QVariant field = rs.Fields("CodTrasm").Value();
        const QString codice = field.isNull() ? QString() : field.toString();
        if (codice != QLatin1String(CodVuoto)) {
            const QString num = QString::number(n);
            const QByteArray line = (num + ';' + num + ';' + num + QStringLiteral(";;;FHS;;;") + CodiceHex(codice)
                                     + QStringLiteral(";A1;1;0\r\n"))
                                        .toLatin1();
            if (out.write(line) != line.size())
                throw std::runtime_error(out.errorString().toStdString());
            ++n;
        }
        if (afterRow)
            afterRow();
        rs.MoveNext();
    }
}
