// The rules of table Codici that the code-memory window applies to its working copy, on a small
// code database without a window: the rows of the read, the channel check, the rows the save
// sends and with what values, the cell action on a channel (memory type 1 included), and the
// channel-column operations.
#include "codedb/CodeDatabase.h"
#include "codedb/CodeTable.h"
#include "support/CodeDbFixture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

namespace {

using Rows = QList<CodeRow>;

// A row of location `loc` holding `code`; `channels` gives ChA to ChD, one character each: "X",
// " ", or "." for the empty text.
CodeRow Row(int loc, const QString &code, const QString &channels, bool marked = false)
{
    CodeRow r;
    r.LocMem = loc;
    r.CodTrasm = code;
    QString *fields[4] = {&r.ChA, &r.ChB, &r.ChC, &r.ChD};
    // '.' becomes the empty text and any other character its one-character text, so " " and ""
    // stay distinct in the stored row.
    for (int i = 0; i < 4; ++i)
        *fields[i] = channels[i] == QLatin1Char('.') ? QString() : QString(channels[i]);
    // marked sets DaAggior, the flag the save and the cell actions work with.
    r.DaAggior = marked;
    return r;
}

// A code database holding `rows` (inserted in the order given), open through a handle of its own.
struct Table {
    QTemporaryDir dir;
    // Initialised after dir, by declaration order, so the path lies inside the temporary folder.
    QString path = dir.filePath("codes.db");
    DatabasePtr db;

    explicit Table(const Rows &rows)
    {
        // Rows are inserted in the order given, so a test can tell location order from insertion
        // order.
        MakeCodeDatabase(path, rows);
        // Kept apart from Read, which opens the file by its path, so the checks see what was
        // stored.
        db = DBEngine::Instance().OpenDatabase(path, PasswordDati);
    }
    // Closed before dir deletes the folder.
    ~Table() { db->Close(); }
    Rows Read() const { return ReadCodici(path); }
    // A dynaset, so the functions under test can edit the rows it yields.
    RecordsetPtr ByLocation() { return db->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset); }
};

// Renders a stored location as "loc/code/ChA|ChB|ChC|ChD/counter"; the third arg fills %3 to %6 at
// once. For example, "3/3/X|| |X/0" is location 3, code 3, ChB the empty text and ChC a blank.
QString Stored(const StoredLocation &l)
{
    return QStringLiteral("%1/%2/%3|%4|%5|%6/%7")
        .arg(l.LocMem)
        .arg(l.code)
        .arg(l.ChA, l.ChB, l.ChC, l.ChD)
        .arg(l.Contatore);
}

} // namespace

class TestCodeTable : public QObject {
    Q_OBJECT
private slots:
    void appendLocation_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QList<bool>>("channels");
        QTest::addColumn<QString>("codTrasm");
        QTest::addColumn<QString>("chans");
        // The code is stored as its decimal text; true channels become "X" and false ones " ".
        QTest::newRow("code with A and C") << 123u << QList<bool>{true, false, true, false} << "123" << "X X ";
        QTest::newRow("largest code, every channel") << 4294967294u << QList<bool>{true, true, true, true}
                                                     << "4294967294" << "XXXX";
        // Code bytes all zero: shown empty, channels kept.
        QTest::newRow("code 0") << 0u << QList<bool>{false, true, false, true} << "---------" << " X X";
    }
    void appendLocation()
    {
        QFETCH(uint, code);
        QFETCH(QList<bool>, channels);
        QFETCH(QString, codTrasm);
        QFETCH(QString, chans);
        Table t({});
        RecordsetPtr rs = t.ByLocation();
        ReadLocation loc;
        loc.LocMem = 7;
        loc.code = code;
        loc.ChA = channels[0];
        loc.ChB = channels[1];
        loc.ChC = channels[2];
        loc.ChD = channels[3];
        // The counter's top 16-bit value must come back unchanged.
        loc.Contatore = 65535;
        AppendLocation(*rs, loc);
        CodeRow expected = Row(7, codTrasm, chans);
        expected.Contatore = 65535;
        QCOMPARE(t.Read(), Rows{expected}); // CodVirt " ", DaAggior False
    }

    // The expected value is the lowest location number among used locations with no channel "X",
    // or 0 when there is none. Rows with code "---------" count as empty and are passed over.
    void firstLocationWithoutChannel_data()
    {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<int>("expected");
        QTest::newRow("no row") << Rows{} << 0;
        // Location 1 is empty, location 2 has D and location 3 has A, so none qualifies.
        QTest::newRow("every used location has a channel")
            << Rows{Row(1, "---------", "    "), Row(2, "5", "   X"), Row(3, "6", "X...")} << 0;
        QTest::newRow("blanks are not channels") << Rows{Row(1, "5", "X   "), Row(2, "6", "    ")} << 2;
        // Location 4 has only empty texts; location 1 has B.
        QTest::newRow("empty texts are not channels") << Rows{Row(4, "5", "...."), Row(1, "6", " X  ")} << 4;
        // Inserted as 9, 3, 1. Location 1 is empty, and 3 comes before 9 in location order.
        QTest::newRow("first in location order")
            << Rows{Row(9, "5", "    "), Row(3, "6", " . "), Row(1, "---------", "    ")} << 3;
    }
    void firstLocationWithoutChannel()
    {
        QFETCH(Rows, rows);
        QFETCH(int, expected);
        Table t(rows);
        QCOMPARE(FirstLocationWithoutChannel(*t.db), int16_t(expected));
    }

    // Only rows with DaAggior are sent, in location order. unchanged counts unmarked rows; noCode
    // counts marked rows that have no code to send.
    void sendChangedRows_data()
    {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<int>("unchanged");
        QTest::addColumn<int>("noCode");
        QTest::newRow("nothing changed") << Rows{Row(1, "5", "X   "), Row(2, "---------", "    ")} << QStringList{}
                                         << 2 << 0;
        // Location 4 is unmarked. Location 5 holds "---------" and location 6 the value 0, so both
        // count as noCode. Channels go as their text: location 3's ChB is the empty text and its
        // ChC a blank.
        QTest::newRow("changed rows in location order, blanked and unchanged left out")
            << Rows{Row(9, "9", "XXXX", true), Row(3, "3", "X. X", true), Row(4, "4", "X   "),
                    Row(5, "---------", "X   ", true), Row(6, "0", " X  ", true)}
            << QStringList{"3/3/X|| |X/0", "9/9/X|X|X|X/0"} << 1 << 2;
        // A value above 0 is sent, rounded; "0.4" thus goes as code 0.
        QTest::newRow("numeric value of the code, halves to the even one")
            << Rows{Row(1, "1.5", "X   ", true), Row(2, "2.5", "X   ", true), Row(3, " 12 ", "X   ", true),
                    Row(4, "7abc", "X   ", true), Row(5, "0.4", "X   ", true), Row(6, "-3", "X   ", true)}
            << QStringList{"1/2/X| | | /0", "2/2/X| | | /0", "3/12/X| | | /0", "4/7/X| | | /0", "5/0/X| | | /0"}
            << 0 << 1;
    }
    // In the numeric row, "1.5" and "2.5" both go as 2 and " 12 " goes as 12 with its blanks
    // dropped. "7abc" goes as 7 from its leading digits, and "-3", not above 0, counts as noCode.
    void sendChangedRows()
    {
        QFETCH(Rows, rows);
        QFETCH(QStringList, sent);
        QFETCH(int, unchanged);
        QFETCH(int, noCode);
        Table t(rows);
        const Rows before = t.Read();
        RecordsetPtr rs = t.ByLocation();
        QStringList stores;
        int afterRow = 0;
        // The store returns true to go on. The second callback runs once after each row, whether
        // sent or not.
        const SaveResult r = SendChangedRows(*rs, [&](const StoredLocation &l) {
            stores << Stored(l);
            return true;
        }, [&] { ++afterRow; });
        QCOMPARE(stores, sent);
        QCOMPARE(r.sent, long(sent.size()));
        QCOMPARE(r.unchanged, long(unchanged));
        QCOMPARE(r.noCode, long(noCode));
        QVERIFY(!r.stopped);
        // The callback runs for every row, unmarked and noCode rows included.
        QCOMPARE(afterRow, rows.size());
        QCOMPARE(t.Read(), before); // every mark kept
    }

    void sendChangedRowsStopsOrFails_data()
    {
        QTest::addColumn<QString>("secondCode");
        QTest::addColumn<QString>("error"); // empty: the store of the second row says stop
        QTest::newRow("store stopped") << "20" << "";
        // Both this code and the next raise std::overflow_error with "Overflow" before the store
        // is called for them.
        QTest::newRow("code read back as an empty location") << "4294967295" << "Overflow";
        QTest::newRow("code beyond four bytes") << "9999999999" << "Overflow";
    }
    void sendChangedRowsStopsOrFails()
    {
        QFETCH(QString, secondCode);
        QFETCH(QString, error);
        Table t({Row(1, "10", "X   ", true), Row(2, secondCode, "X   ", true), Row(3, "30", "X   ", true)});
        RecordsetPtr rs = t.ByLocation();
        QList<int> stored;
        int afterRow = 0;
        // Records each location handed over and refuses location 2, which tells the save to stop.
        auto store = [&](const StoredLocation &l) {
            stored << l.LocMem;
            return l.LocMem != 2;
        };
        try {
            const SaveResult r = SendChangedRows(*rs, store, [&] { ++afterRow; });
            QVERIFY(error.isEmpty());
            QVERIFY(r.stopped);
            // The refused location is not counted as sent, and location 3 is never reached.
            QCOMPARE(r.sent, 1L);
            QCOMPARE(stored, (QList<int>{1, 2}));
        } catch (const std::overflow_error &e) {
            QCOMPARE(QString(e.what()), error);
            // The failing row never reaches the store.
            QCOMPARE(stored, QList<int>{1});
        }
        // In every case the after-row callback runs only for location 1. Neither a stop nor an
        // error lets it run for location 2.
        QCOMPARE(afterRow, 1);
    }

    // c numbers the channels 1 to 4 for A to D. Under type 2 any channel switches freely. Under
    // type 1 a row may hold only one channel, and a channel is refused when the same code holds it
    // at another location.
    void toggleChannel_data()
    {
        QTest::addColumn<int>("memType");
        QTest::addColumn<QString>("channels"); // of location 2, which holds code 123
        QTest::addColumn<int>("c");
        QTest::addColumn<int>("click");
        QTest::addColumn<QString>("after");
        const int on = int(ChannelClick::SwitchedOn), off = int(ChannelClick::SwitchedOff),
                  refused = int(ChannelClick::Refused);
        QTest::newRow("on") << 2 << "    " << 1 << on << "X   ";
        QTest::newRow("off") << 2 << " X  " << 2 << off << "    ";
        // The empty text counts as off, so clicking D turns it on.
        QTest::newRow("empty text goes on") << 2 << "..X." << 4 << on << "..XX";
        QTest::newRow("second channel of a row") << 2 << "X   " << 3 << on << "X X ";
        QTest::newRow("type 1: second channel of a row refused") << 1 << "X   " << 3 << refused << "X   ";
        // Location 5 holds code 123 on B, so B is refused at location 2.
        QTest::newRow("type 1: channel held by the code elsewhere") << 1 << "    " << 2 << refused << "    ";
        // Location 7 holds 1230 on A, which does not block 123 on A: the codes must match exactly.
        QTest::newRow("type 1: channel free for the code") << 1 << "...." << 1 << on << "X...";
        // Turning a channel off is never refused.
        QTest::newRow("type 1: off as in every type") << 1 << "   X" << 4 << off << "    ";
    }
    void toggleChannel()
    {
        QFETCH(int, memType);
        QFETCH(QString, channels);
        QFETCH(int, c);
        QFETCH(int, click);
        QFETCH(QString, after);
        // Location 5 holds code 123 with CHB; location 7 holds code 1230 with CHA.
        Table t({Row(1, "---------", "    "), Row(2, "123", channels), Row(5, "123", " X  "), Row(7, "1230", "X   ")});
        RecordsetPtr rs = t.ByLocation();
        RecordsetPtr byCode = t.db->OpenRecordset(SqlCodiciByCode, dbOpenSnapshot);
        // ToggleChannel acts on the current record, so the recordset is first placed on location
        // 2.
        QVERIFY(FindLocation(*rs, 2));
        // The type 1 check runs on a snapshot ordered by code, opened before the toggle.
        const ChannelClick done = ToggleChannel(*rs, c, int16_t(memType), [&](uint32_t code, int16_t ch) {
            return CodeChannelFree(*byCode, code, ch);
        });
        QCOMPARE(int(done), click);
        const Rows rows = t.Read();
        QCOMPARE(rows[1], Row(2, "123", after, true)); // marked in every case
        // Only the clicked row is marked.
        QVERIFY(!rows[0].DaAggior && !rows[2].DaAggior && !rows[3].DaAggior);
    }

    void columnOperation_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("c");
        QTest::addColumn<QStringList>("clipboard"); // before
        QTest::addColumn<QStringList>("column");    // the channel of column c after, in location order
        QTest::addColumn<QStringList>("clipAfter");
        QTest::addColumn<QList<int>>("marked");
        // The clipboard starts as four blanks. Fill writes "X" into every row holding a code and
        // leaves location 3, an empty location, unmarked.
        const QStringList blank(4, " ");
        // Rows: 1 "X" with a code, 2 the empty text with a code, 3 empty location with "X", 4 " " with a code.
        QTest::newRow("fill") << int(ColumnOp::Fill) << 2 << blank << QStringList{"X", "X", "X", "X"} << blank
                              << QList<int>{1, 2, 4};
        // Clear writes " " into all four rows, empty location included.
        QTest::newRow("clear") << int(ColumnOp::Clear) << 2 << blank << QStringList{" ", " ", " ", " "} << blank
                               << QList<int>{1, 2, 3, 4};
        // Copy fills the clipboard from the column, turning the empty text into " ", and writes
        // nothing.
        QTest::newRow("copy") << int(ColumnOp::Copy) << 2 << blank << QStringList{"X", "", "X", " "}
                              << QStringList{"X", " ", "X", " "} << QList<int>{};
        // Cut copies and then clears.
        QTest::newRow("cut") << int(ColumnOp::Cut) << 2 << blank << QStringList{" ", " ", " ", " "}
                             << QStringList{"X", " ", "X", " "} << QList<int>{1, 2, 3, 4};
        // Paste into D takes the clipboard by position, so location 3, an empty location, is
        // written and marked too.
        QTest::newRow("paste into another column, location by location")
            << int(ColumnOp::Paste) << 4 << QStringList{" ", "X", " ", "X"} << QStringList{" ", "X", " ", "X"}
            << QStringList{" ", "X", " ", "X"} << QList<int>{1, 2, 3, 4};
    }
    void columnOperation()
    {
        QFETCH(int, op);
        QFETCH(int, c);
        QFETCH(QStringList, clipboard);
        QFETCH(QStringList, column);
        QFETCH(QStringList, clipAfter);
        QFETCH(QList<int>, marked);
        Table t({Row(1, "11", " X X"), Row(2, "22", "X. ."), Row(3, "---------", " X  "), Row(4, "44", "    ")});
        QVector<QString> clip(clipboard.begin(), clipboard.end());
        ColumnResult result;
        // The clipboard and result are passed by reference; result counts the rows read and the
        // rows written.
        RunColumnOperation(*t.db, c, ColumnOp(op), clip, result);
        QCOMPARE(result.rows, 4L);
        QCOMPARE(result.written, long(marked.size()));
        QCOMPARE(QStringList(clip.begin(), clip.end()), clipAfter);
        QStringList got;
        QList<int> gotMarked;
        for (const CodeRow &r : t.Read()) {
            // The rows only use columns 2 and 4, so ChB or ChD is read back.
            got << (c == 2 ? r.ChB : r.ChD);
            if (r.DaAggior)
                gotMarked << r.LocMem;
        }
        QCOMPARE(got, column);
        QCOMPARE(gotMarked, marked);
    }

    // Column numbers outside 1 to 4 (0 for the location, 5 for the code) and a table without rows
    // read nothing.
    void columnOperationDoesNothing_data()
    {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<int>("c");
        QTest::newRow("no row") << Rows{} << 1;
        QTest::newRow("code column") << Rows{Row(1, "5", "    ")} << 5;
        QTest::newRow("location column") << Rows{Row(1, "5", "    ")} << 0;
    }
    void columnOperationDoesNothing()
    {
        QFETCH(Rows, rows);
        QFETCH(int, c);
        Table t(rows);
        QVector<QString> clip(2, QStringLiteral("X"));
        ColumnResult result;
        RunColumnOperation(*t.db, c, ColumnOp::Cut, clip, result);
        QCOMPARE(result.rows, 0L);
        QCOMPARE(result.written, 0L);
        // Cut leaves the clipboard untouched here.
        QCOMPARE(clip, QVector<QString>(2, QStringLiteral("X")));
        QCOMPARE(t.Read(), rows);
    }

    void pasteBeyondTheClipboard()
    {
        Table t({Row(1, "11", "    "), Row(2, "22", "    "), Row(3, "33", "    ")});
        QVector<QString> clip{QStringLiteral("X"), QStringLiteral("X")};
        ColumnResult result;
        try {
            // Three rows and a clipboard of two: the third row's paste raises std::out_of_range
            // with "Subscript out of range".
            RunColumnOperation(*t.db, 1, ColumnOp::Paste, clip, result);
            QFAIL("the paste went beyond its clipboard");
        } catch (const std::out_of_range &e) {
            QCOMPARE(QString(e.what()), QString("Subscript out of range"));
        }
        // result is filled as the rows go, so after the throw it shows three rows read and two
        // written.
        QCOMPARE(result.rows, 3L);
        QCOMPARE(result.written, 2L);
        // The rows written until then stay written.
        QCOMPARE(t.Read(), (Rows{Row(1, "11", "X   ", true), Row(2, "22", "X   ", true), Row(3, "33", "    ")}));
    }
};

QTEST_MAIN(TestCodeTable)
#include "test_codetable.moc"
