/*
 * Turns the code rows of table Codici into the lines of the CSV export: WriteCsv walks the
 * recordset, skips the empty locations and asks CodiceHex for the hexadecimal text of each code,
 * counting only the lines it writes.
 */
#include "codedb/CsvExport.h"

#include "codedb/CodeDatabase.h"
#include "database/Dao.h"
#include "numeric/NumericText.h"

#include <QIODevice>
#include <QRegularExpression>

#include <stdexcept>

QString CodiceHex(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^([0-9]+\\.?[0-9]*|\\.[0-9]+)([eEdD][+-]?[0-9]+)?$"));
    QString t = text.trimmed();
    if (!number.match(t).hasMatch())
        throw std::invalid_argument("Type mismatch");
    t.replace(QLatin1Char('d'), QLatin1Char('e')).replace(QLatin1Char('D'), QLatin1Char('e'));
    // A number too large for a double reads as infinity, one too small as 0.
    const double r = RoundChecked(t.toDouble(), 0.0, 4294967295.0);
    // A value of 255 becomes "FF", padded to "000000FF".
    return QString::number(qulonglong(r), 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

void WriteCsv(Recordset &rs, QIODevice &out, const std::function<void()> &afterRow)
{
    // The running number is a 16-bit integer, as the table holds at most 1000 rows.
    int16_t n = 1;
    rs.MoveFirst();
    while (!rs.Eof()) {
        const QVariant field = rs.Fields("CodTrasm").Value();
        // A Null code becomes the empty text, which is not CodVuoto and fails the number check, so
        // it raises "Type mismatch".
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
