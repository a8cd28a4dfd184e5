// The lines of the CSV export, written from a recordset of table Codici to a device, without the
// window: the line format, the codes of the whole four-byte range read as numbers, empty
// locations left out, and a device that stops taking bytes.
#include "codedb/CodeDatabase.h"
#include "codedb/CsvExport.h"
#include "support/CodeDbFixture.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

namespace {

// A device that takes `room` bytes and then refuses every write, as a full disk does.
class FullDevice : public QIODevice {
public:
    // Opens itself unbuffered, so each write reaches writeData at once instead of waiting in a
    // buffer.
    explicit FullDevice(qint64 room) : room_(room) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    // Holds every byte accepted, showing what was written before the failure.
    QByteArray taken;

protected:
    // A write-only device; reads always fail.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override
    {
        // A write is accepted whole or not at all. With room 40, a first 31-byte line fits, while
        // a second would bring the total to 62.
        if (taken.size() + len > room_) {
            // The export's error message is expected to be this text.
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        taken.append(data, len);
        return len;
    }

private:
    qint64 room_;
};

// A code database holding `count` locations, those in `codes` (location, code text) used.
struct Table {
    QTemporaryDir dir;
    DatabasePtr db;
    RecordsetPtr rs;

    Table(int count, const QList<QPair<int, QString>> &codes)
    {
        // Every location starts empty. The listed ones are replaced, location n at index n - 1.
        QList<CodeRow> rows = EmptyLocations(count);
        for (const auto &[loc, code] : codes)
            rows[loc - 1] = UsedLocation(loc, code);
        MakeCodeDatabase(dir.filePath("codes.db"), rows);
        db = DBEngine::Instance().OpenDatabase(dir.filePath("codes.db"), PasswordDati);
        // A snapshot in location order, since the export only reads.
        rs = db->OpenRecordset(SqlCodiciByLoc, dbOpenSnapshot);
    }
    ~Table() { db->Close(); }
};

using Codes = QList<QPair<int, QString>>;

} // namespace

class TestCsvWriter : public QObject {
    Q_OBJECT
private slots:
    void lines_data()
    {
        QTest::addColumn<Codes>("codes");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("no location holds a code") << Codes{} << QByteArray();
        QTest::newRow("empty locations left out, lines numbered from 1")
            << Codes{{5, "1"}, {9, "149999999"}}
            << QByteArray("1;1;1;;;FHS;;;00000001;A1;1;0\r\n2;2;2;;;FHS;;;08F0D17F;A1;1;0\r\n");
        // Codes are read as unsigned: 2147483648 gives 80000000 and 4294967295 gives FFFFFFFF, not
        // a negative number.
        QTest::newRow("codes above 2147483647 in 8 digits")
            << Codes{{1, "2147483648"}, {2, "3000000000"}, {3, "4294967295"}}
            << QByteArray("1;1;1;;;FHS;;;80000000;A1;1;0\r\n2;2;2;;;FHS;;;B2D05E00;A1;1;0\r\n"
                          "3;3;3;;;FHS;;;FFFFFFFF;A1;1;0\r\n");
        // " 300 " gives 300, hex 0000012C, and "0000000042" gives 42, hex 0000002A.
        QTest::newRow("blanks around a code, leading zeros")
            << Codes{{10, " 300 "}, {11, "0000000042"}}
            << QByteArray("1;1;1;;;FHS;;;0000012C;A1;1;0\r\n2;2;2;;;FHS;;;0000002A;A1;1;0\r\n");
        // "1.5" and "2.5" both give 2, "7.49" gives 7, and " .5 " gives 0.
        QTest::newRow("fractions rounded as the save rounds them, halves to even")
            << Codes{{1, "1.5"}, {2, "2.5"}, {3, "7.49"}, {4, " .5 "}}
            << QByteArray("1;1;1;;;FHS;;;00000002;A1;1;0\r\n2;2;2;;;FHS;;;00000002;A1;1;0\r\n"
                          "3;3;3;;;FHS;;;00000007;A1;1;0\r\n4;4;4;;;FHS;;;00000000;A1;1;0\r\n");
        // "d" marks an exponent just as "E" does. "2.5d1" is 25, hex 19, and "15e-1" is 1.5,
        // rounded to 2.
        QTest::newRow("exponents") << Codes{{1, "1E3"}, {2, "2.5d1"}, {3, "15e-1"}}
                                   << QByteArray("1;1;1;;;FHS;;;000003E8;A1;1;0\r\n2;2;2;;;FHS;;;00000019;A1;1;0\r\n"
                                                 "3;3;3;;;FHS;;;00000002;A1;1;0\r\n");
    }
    void lines()
    {
        QFETCH(Codes, codes);
        QFETCH(QByteArray, expected);
        Table t(12, codes);
        QBuffer out;
        QVERIFY(out.open(QIODevice::WriteOnly));
        int rows = 0;
        WriteCsv(*t.rs, out, [&rows] { ++rows; });
        QCOMPARE(out.data(), expected);
        QCOMPARE(rows, 12); // once per row, written or not
    }

    void errorEndsTheExport_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<qint64>("room");
        QTest::addColumn<QString>("message");
        QTest::newRow("device full") << "7" << qint64(40) << "No space left on device";
        // Unlike the save, which reads "7abc" as 7, the export rejects trailing letters.
        QTest::newRow("not a number") << "12ab" << qint64(1000) << "Type mismatch";
        // One above the largest four-byte value.
        QTest::newRow("more than four bytes") << "4294967296" << qint64(1000) << "Overflow";
        QTest::newRow("beyond a double") << "1e999" << qint64(1000) << "Overflow";
        QTest::newRow("two decimal points") << "1.2.3" << qint64(1000) << "Type mismatch";
        QTest::newRow("exponent without digits") << "1e" << qint64(1000) << "Type mismatch";
    }
    void errorEndsTheExport()
    {
        QFETCH(QString, code);
        QFETCH(qint64, room);
        QFETCH(QString, message);
        // The bad code sits at location 2, so the first line is written before the failure.
        Table t(4, {{1, "5"}, {2, code}, {4, "9"}});
        FullDevice out(room);
        int rows = 0;
        try {
            WriteCsv(*t.rs, out, [&rows] { ++rows; });
            QFAIL("the export went on");
        } catch (const std::exception &e) {
            // Every failure comes out as a std::exception whose text is the message; a full device
            // gives its own error string.
            QCOMPARE(QString::fromLocal8Bit(e.what()), message);
        }
        // The first line stays written; the export stopped at the second row.
        QCOMPARE(out.taken, QByteArray("1;1;1;;;FHS;;;00000005;A1;1;0\r\n"));
        // The row callback does not run for the row that failed.
        QCOMPARE(rows, 1);
    }
};

QTEST_MAIN(TestCsvWriter)
#include "test_csvwriter.moc"
