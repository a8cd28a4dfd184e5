// The rules that store one code, without a window: the code-presence test CheckPres over a
// snapshot of table Codici, and the memorise rule with each of its outcomes.
#include "codedb/CodeDatabase.h"
#include "codedb/MemoriseCode.h"
#include "support/DialogTables.h"

#include <QtTest>

namespace {

ChannelFlags Flags(const QString &xs)
{
    return {xs.mid(0, 1), xs.mid(1, 1), xs.mid(2, 1), xs.mid(3, 1)};
}

// Six locations: 1 holds 7 on channel A, 2 holds 123 on B, the empty 6 keeps a counter and a
// user name.
QList<CodeRow> Table()
{
    CodeRow kept = EmptyLocations(6).last();
    kept.Contatore = 4321;
    kept.NomeUte = "Anna";
    return {UsedLocation(1, "7", "X   "), UsedLocation(2, "123", " X  "), EmptyLocations(3)[2], EmptyLocations(4)[3],
            EmptyLocations(5)[4], kept};
}

} // namespace

Q_DECLARE_METATYPE(MemoriseOutcome)

class TestMemoriseCode : public QObject {
    Q_OBJECT
private slots:
    void checkPres_data()
    {
        QTest::addColumn<QList<CodeRow>>("rows");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<int>("tipoMem");
        QTest::addColumn<bool>("mayStore");

        const QList<CodeRow> r123A{UsedLocation(1, "123", "X   "), EmptyLocations(2)[1]};
        const QList<CodeRow> r123B{UsedLocation(1, "123", " X  ")};
        const QList<CodeRow> none{UsedLocation(1, "555", "XXXX")};
        QTest::newRow("2: stored") << r123A << "123" << "    " << 2 << false;
        QTest::newRow("2: not stored") << none << "123" << "    " << 2 << true;
        QTest::newRow("2: 0123 is another text") << r123A << "0123" << "    " << 2 << true;
        QTest::newRow("3: stored") << r123B << "123" << "X   " << 3 << false;
        QTest::newRow("1: same code and channel") << r123A << "123" << "X   " << 1 << false;
        QTest::newRow("1: same code, other channel") << r123B << "123" << "X   " << 1 << true;
        // Two searches: the answer is that of the last one, on ChB.
        QTest::newRow("1: A and B, stored on A") << r123A << "123" << "XX  " << 1 << true;
        QTest::newRow("1: A and B, stored on B") << r123B << "123" << "XX  " << 1 << false;
        QTest::newRow("1: no channel") << none << "123" << "    " << 1 << false;
        QTest::newRow("0") << none << "123" << "X   " << 0 << false;
        QTest::newRow("4") << none << "123" << "X   " << 4 << false;
        // A quote is part of the code's text.
        QTest::newRow("quote, stored") << QList<CodeRow>{UsedLocation(1, "1'2")} << "1'2" << "    " << 2 << false;
        QTest::newRow("quote, not stored") << QList<CodeRow>{UsedLocation(1, "12")} << "1'2" << "    " << 2 << true;
        QTest::newRow("quote, criterion cannot be widened")
            << QList<CodeRow>{UsedLocation(1, "7")} << "x' OR CodTrasm<>'" << "    " << 2 << true;
    }
    void checkPres()
    {
        QFETCH(QList<CodeRow>, rows);
        QFETCH(QString, code);
        QFETCH(QString, flags);
        QFETCH(int, tipoMem);
        QFETCH(bool, mayStore);
        DialogTables t(rows);
        QCOMPARE(CheckPres(*t.rsRic, code, Flags(flags), int16_t(tipoMem)), mayStore);
    }

    void memorise_data()
    {
        QTest::addColumn<QList<CodeRow>>("rows");
        QTest::addColumn<int>("loc");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<int>("tipoMem");
        QTest::addColumn<MemoriseOutcome>("outcome");
        using O = MemoriseOutcome;
        QTest::newRow("no channel") << Table() << 6 << "555" << "    " << 2 << O::Stored;
        QTest::newRow("A and C") << Table() << 6 << "555" << "X X " << 3 << O::Stored;
        // Stored as given: 007 is not the stored 7, and a quote is a character of the code.
        QTest::newRow("007 beside 7") << Table() << 3 << "007" << "X   " << 2 << O::Stored;
        QTest::newRow("quote") << Table() << 4 << "1'2" << " X  " << 2 << O::Stored;
        // The row is written whatever it held.
        QTest::newRow("used location") << Table() << 2 << "999" << "XXXX" << 2 << O::Stored;
        QTest::newRow("stored on another channel") << Table() << 6 << "123" << "X   " << 2 << O::AlreadyStored;
        QTest::newRow("1: stored on another channel") << Table() << 6 << "123" << "X   " << 1 << O::Stored;
        QTest::newRow("1: stored on the same channel") << Table() << 6 << "123" << " X  " << 1 << O::AlreadyStored;
        QTest::newRow("1: no channel") << Table() << 6 << "555" << "    " << 1 << O::NoChannel;
        // The code is looked for before the location.
        QTest::newRow("location not in the table") << Table() << 37 << "555" << "X   " << 2 << O::NoSuchLocation;
        QTest::newRow("stored, location not in the table") << Table() << 37 << "7" << "X   " << 2 << O::AlreadyStored;
        // Without rows nothing is looked at.
        QTest::newRow("empty table") << QList<CodeRow>{} << 6 << "555" << "    " << 1 << O::TableEmpty;
    }
    void memorise()
    {
        QFETCH(QList<CodeRow>, rows);
        QFETCH(int, loc);
        QFETCH(QString, code);
        QFETCH(QString, flags);
        QFETCH(int, tipoMem);
        QFETCH(MemoriseOutcome, outcome);
        DialogTables t(rows);
        QCOMPARE(MemoriseCode(*t.rsCod, *t.rsRic, loc, code, Flags(flags), int16_t(tipoMem)), outcome);
        QList<CodeRow> expected = rows;
        if (outcome == MemoriseOutcome::Stored) {
            // Only the code, its channels and the mark change; the counter and the rest stay.
            CodeRow stored = UsedLocation(loc, code, flags);
            stored.Contatore = expected[loc - 1].Contatore;
            stored.NomeUte = expected[loc - 1].NomeUte;
            stored.DaAggior = true;
            expected[loc - 1] = stored;
        }
        QCOMPARE(t.Table(), expected);
    }
};

QTEST_GUILESS_MAIN(TestMemoriseCode)
#include "test_memorisecode.moc"
