// The database layer: the call sequences of the code-memory window and its dialogs, find
// criteria, field rules and the errors that windows show.
#include "codedb/CodeDatabase.h"
#include "database/Dao.h"
#include "support/CodeDbFixture.h"

#include <sqlcipher/sqlite3.h>

#include <QFile>
#include <QtTest>

namespace {

// Every handle in these tests opens with ConnectDati's connect string, so it carries the password
// that the encrypted files need.
DatabasePtr Open(const QString &path)
{
    return DBEngine::Instance().OpenDatabase(path, false, false, ConnectDati());
}

// Reads a field of the current row, converted; on a deleted or missing row the DaoError goes on to
// the caller, where ErrorOf catches it.
QString Text(const RecordsetPtr &rs, const char *field) { return rs->Fields(field).Value().toString(); }
int Int(const RecordsetPtr &rs, const char *field) { return rs->Fields(field).Value().toInt(); }

// Runs `f` and returns the number of the DaoError it raised (0 for none), checking that the
// error has a description to show.
template <class F> int ErrorOf(F f)
{
    try {
        f();
    } catch (const DaoError &e) {
        // An error with no description gives -1 instead of its number, so a QCOMPARE against the
        // expected number fails.
        if (e.Description().isEmpty())
            return -1;
        return e.Number();
    }
    return 0;
}

} // namespace

class TestDao : public QObject {
    Q_OBJECT
private slots:
    // Each test gets a fresh temporary folder, and db_ names Dati.$$$ inside it, which the test
    // then creates; cleanup drops the folder so no file carries over between tests.
    void init() { dir_.reset(new TempDataFolder(false)); db_ = dir_->File("Dati.$$$"); }
    void cleanup() { dir_.reset(); }

    // The dialog's own handle writes while the window's handle is open; the window's requery,
    // made while the dialog's handle is still open, sees every change.
    void dialogWriteSeenByWindowRequery()
    {
        MakeCodeDatabase(db_, EmptyLocations(20));
        auto dbCod = Open(db_);
        auto rsCod = dbCod->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
        // rsRic is the window's snapshot ordered by code; rsCod is its dynaset ordered by
        // location.
        auto rsRic = dbCod->OpenRecordset(SqlCodiciByCode, dbOpenSnapshot);

        // A second handle on the same file stands for the dialog, which writes while both of the
        // window's recordsets stay open.
        auto dbDlg = Open(db_);
        auto rsDlg = dbDlg->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
        rsDlg->FindFirst("LocMem=7");
        QVERIFY(!rsDlg->NoMatch());
        rsDlg->Edit();
        rsDlg->Fields("CodTrasm") = "555";
        rsDlg->Fields("ChA") = "X";
        rsDlg->Fields("DaAggior") = true;
        rsDlg->Update();
        rsDlg->AddNew();
        rsDlg->Fields("LocMem") = 21;
        rsDlg->Fields("CodTrasm") = "556";
        rsDlg->Update();

        // Before a requery, the window's snapshot does not see the code the dialog wrote.
        rsRic->FindFirst("CodTrasm='555'");
        QVERIFY(rsRic->NoMatch());
        // The dialog's new location 21 is not counted by the window's dynaset until it requeries.
        QCOMPARE(rsCod->RecordCount(), 20L);

        rsCod->Requery();
        rsRic->Requery();
        // A requery puts the current row back on the first record, location 1.
        QCOMPARE(rsCod->AbsolutePosition(), 0L);
        QCOMPARE(Int(rsCod, "LocMem"), 1);
        rsCod->MoveLast();
        // RecordCount is checked after MoveLast; location 21, the highest, is the last row in
        // location order.
        QCOMPARE(rsCod->RecordCount(), 21L);
        QCOMPARE(Text(rsCod, "CodTrasm"), QString("556"));
        rsCod->FindFirst("LocMem=7");
        QCOMPARE(Text(rsCod, "CodTrasm"), QString("555"));
        QCOMPARE(Text(rsCod, "ChA"), QString("X"));
        QCOMPARE(rsCod->Fields("DaAggior").Value(), QVariant(true));
        rsRic->FindFirst("CodTrasm='555'");
        QVERIFY(!rsRic->NoMatch());
        QCOMPARE(Int(rsRic, "LocMem"), 7);
        dbDlg->Close();
        dbCod->Close();
    }

    // A snapshot keeps the rows as they were; a dynaset reads each row anew when it comes back
    // to it and gets new rows of others only by a requery.
    void snapshotKeepsRowsDynasetRereads()
    {
        MakeCodeDatabase(db_, EmptyLocations(5));
        auto db = Open(db_);
        auto snap = db->OpenRecordset(SqlCodiciByLoc, dbOpenSnapshot);
        auto dyn = db->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
        auto other = Open(db_);
        auto rsOther = other->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);

        // dyn writes location 1 through the same handle as snap; the other handle deletes location
        // 2, rewrites 3 and adds 6.
        dyn->Edit();
        dyn->Fields("CodTrasm") = "111";
        dyn->Update();
        rsOther->MoveNext();
        rsOther->Delete();                          // location 2
        rsOther->FindFirst("LocMem=3");
        rsOther->Edit();
        rsOther->Fields("CodTrasm") = "333";
        rsOther->Update();
        rsOther->AddNew();
        rsOther->Fields("LocMem") = 6;
        rsOther->Update();

        QCOMPARE(snap->RecordCount(), 5L);
        // The snapshot still holds the empty code for location 1, even though its own handle
        // changed it to 111.
        QCOMPARE(Text(snap, "CodTrasm"), QString("---------"));
        snap->MoveNext();
        QCOMPARE(Int(snap, "LocMem"), 2);
        snap->MoveNext();
        QCOMPARE(Text(snap, "CodTrasm"), QString("---------"));
        // A snapshot refuses Edit as read-only.
        QCOMPARE(ErrorOf([&] { snap->Edit(); }), int(daoErrReadOnly));

        dyn->MoveNext();
        // The dynaset comes back to the deleted location 2 and raises on the read, and the next
        // row, location 3, is read anew as 333.
        QCOMPARE(ErrorOf([&] { dyn->Fields("LocMem").Value(); }), int(daoErrRecordDeleted));
        dyn->MoveNext();
        QCOMPARE(Text(dyn, "CodTrasm"), QString("333"));
        // Still 5: the deleted row keeps its place, and location 6 is not in until a requery.
        QCOMPARE(dyn->RecordCount(), 5L);

        snap->Requery();
        dyn->Requery();
        // After the requery location 2 is gone and 6 is in, so both still count 5, and the
        // snapshot now shows 111.
        QCOMPARE(snap->RecordCount(), 5L);
        QCOMPARE(dyn->RecordCount(), 5L);
        QCOMPARE(Text(snap, "CodTrasm"), QString("111"));
        snap->MoveLast();
        QCOMPARE(Int(snap, "LocMem"), 6);
        other->Close();
        db->Close();
    }

    void findOnBothKinds_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("criteria");
        QTest::addColumn<QList<int>>("found");
        // These are the twelve locations left empty by the rows that findOnBothKinds fills (2, 3,
        // 5 and 8).
        const QList<int> empties{1, 4, 6, 7, 9, 10, 11, 12};
        for (int type : {int(dbOpenDynaset), int(dbOpenSnapshot)}) {
            const char *k = type == dbOpenDynaset ? "dynaset" : "snapshot";
            // The row name joins the recordset kind and the case, such as "dynaset: location", and
            // the type goes first, so each call goes on with criteria and found.
            auto row = [&](const char *name) -> QTestData & { return QTest::newRow(qPrintable(QString("%1: %2").arg(k, name))) << type; };
            row("location") << "LocMem=7" << QList<int>{7};
            row("code and channel") << "CodTrasm='123' AND ChA='X'" << QList<int>{3};
            row("code and other channel") << "CodTrasm='123' AND ChB='X'" << QList<int>{5};
            row("range") << "LocMem>=5 AND LocMem<=9" << QList<int>{5, 6, 7, 8, 9};
            row("empty locations") << "CodTrasm='---------'" << empties;
            row("no such location") << "LocMem=37" << QList<int>{};
            // Field names and quoted texts are matched without regard to case: 'x' finds the 'X'
            // of location 3.
            row("case of names and texts") << "codtrasm='123' and cha='x'" << QList<int>{3};
            // NOT ... <> keeps only empty locations; of those, below 3 or above 11 leaves 1 and
            // 12, because 2 is used.
            row("or, not, brackets") << "(LocMem<3 OR LocMem>11) AND NOT CodTrasm<>'---------'" << QList<int>{1, 12};
            row("yes/no field") << "DaAggior=True" << QList<int>{8};
            // Only location 8 has its counter set, to 41.
            row("brackets around a name, greater than") << "[Contatore]>40" << QList<int>{8};
            // Codes are text, so '0123' does not equal the stored '123'.
            row("leading zero is another text") << "CodTrasm='0123'" << QList<int>{};
            // "- -7" reads as 7 and matches; "---2" reads as -2, which is no location, so only 7
            // is found.
            row("signs in a row") << "LocMem=- -7 OR LocMem=---2" << QList<int>{7};
            row("brackets 100 deep") << QString("(").repeated(100) + "LocMem=7" + QString(")").repeated(100)
                                     << QList<int>{7};
        }
    }
    void findOnBothKinds()
    {
        QFETCH(int, type);
        QFETCH(QString, criteria);
        QFETCH(QList<int>, found);
        QList<CodeRow> rows = EmptyLocations(12);
        rows[1] = UsedLocation(2, "900", "XXXX");
        rows[2] = UsedLocation(3, "123", "X   ");
        rows[4] = UsedLocation(5, "123", " X  ");
        rows[7] = UsedLocation(8, "124", "X   ");
        rows[7].DaAggior = true;
        rows[7].Contatore = 41;
        MakeCodeDatabase(db_, rows);
        auto db = Open(db_);
        auto rs = db->OpenRecordset(SqlCodiciByLoc, RecordsetTypeEnum(type));

        // The search starts from location 4, so that a search finding nothing can be shown to
        // leave the current row there.
        rs->FindFirst("LocMem=4");
        QList<int> got;
        rs->FindFirst(criteria);
        // FindNext searches onward from the current row; the loop ends at the first NoMatch.
        while (!rs->NoMatch()) {
            got << Int(rs, "LocMem");
            rs->FindNext(criteria);
        }
        QCOMPARE(got, found);
        // A search that finds nothing leaves the current row where it was.
        if (found.isEmpty())
            QCOMPARE(Int(rs, "LocMem"), 4);
        else
            QCOMPARE(Int(rs, "LocMem"), found.last());

        // The search goes in the recordset's order: by code, 123 comes before 900.
        auto byCode = db->OpenRecordset(SqlCodiciByCode, RecordsetTypeEnum(type));
        // Among the used locations below 4, location 2 has 900 and location 3 has 123; in code
        // order, 123 is reached first.
        byCode->FindFirst("CodTrasm<>'---------' AND LocMem<4");
        QCOMPARE(Text(byCode, "CodTrasm"), QString("123"));
        db->Close();
    }

    void malformedCriterionRaises_data()
    {
        QTest::addColumn<QString>("criteria");
        QTest::addColumn<int>("number");
        QTest::newRow("missing value") << "LocMem=" << int(daoErrCriterionSyntax);
        QTest::newRow("quote inside a code") << "CodTrasm='1'2'" << int(daoErrCriterionSyntax);
        QTest::newRow("open text") << "CodTrasm='12" << int(daoErrCriterionSyntax);
        QTest::newRow("dangling AND") << "LocMem=7 AND" << int(daoErrCriterionSyntax);
        QTest::newRow("double operator") << "LocMem==7" << int(daoErrCriterionSyntax);
        QTest::newRow("empty") << "" << int(daoErrCriterionSyntax);
        // The text after "--" is refused as part of the criterion, not skipped as a comment.
        QTest::newRow("SQL comment") << "LocMem=1 --" << int(daoErrCriterionSyntax);
        QTest::newRow("unknown field") << "Foo=1" << int(daoErrBadFieldName);
        // LocMem is a number and CodTrasm is text, so a value quoted the wrong way for its field
        // is a type mismatch, not a failed match.
        QTest::newRow("text for a number") << "LocMem='7'" << int(daoErrTypeMismatch);
        QTest::newRow("number for a text") << "CodTrasm=123" << int(daoErrTypeMismatch);
        // Far deeper than any criterion needs: malformed, not a crash.
        const int deep = 100000;
        QTest::newRow("brackets nested deep")
            << QString("(").repeated(deep) + "LocMem=1" + QString(")").repeated(deep) << int(daoErrCriterionSyntax);
        QTest::newRow("long chain of NOT") << QString("NOT ").repeated(deep) + "LocMem=1" << int(daoErrCriterionSyntax);
        QTest::newRow("long chain of OR") << "LocMem=1" + QString(" OR LocMem=1").repeated(deep)
                                          << int(daoErrCriterionSyntax);
        QTest::newRow("long chain of AND") << "LocMem=1" + QString(" AND LocMem=1").repeated(deep)
                                           << int(daoErrCriterionSyntax);
        // A run of 100000 minus signs with no number after it is malformed.
        QTest::newRow("long run of signs") << "LocMem=" + QString("-").repeated(deep) << int(daoErrCriterionSyntax);
    }
    void malformedCriterionRaises()
    {
        QFETCH(QString, criteria);
        QFETCH(int, number);
        MakeCodeDatabase(db_, EmptyLocations(3));
        auto db = Open(db_);
        // Both kinds of recordset must raise the same number for each criterion.
        for (auto type : {dbOpenDynaset, dbOpenSnapshot}) {
            auto rs = db->OpenRecordset(SqlCodiciByLoc, type);
            QCOMPARE(ErrorOf([&] { rs->FindFirst(criteria); }), number);
        }
        db->Close();
    }

    // A code typed by the user goes into a criterion only through SqlText: a quote in it is
    // part of the text searched for and cannot change the expression.
    void quoteInCodeIsSearchedAsText()
    {
        // SqlText wraps the code in single quotes and doubles every quote inside it: 1'2 becomes
        // '1''2'.
        QCOMPARE(SqlText("1'2"), QString("'1''2'"));
        QCOMPARE(SqlText(""), QString("''"));
        QList<CodeRow> rows{UsedLocation(1, "12"), UsedLocation(2, "1'2"), UsedLocation(3, "1")};
        MakeCodeDatabase(db_, rows);
        auto db = Open(db_);
        for (auto type : {dbOpenDynaset, dbOpenSnapshot}) {
            auto rs = db->OpenRecordset(SqlCodiciByLoc, type);
            // Locations 1, 2 and 3 hold "12", "1'2" and "1". The AND after the quoted code still
            // applies, so the quote inside did not end the text early.
            rs->FindFirst("CodTrasm=" + SqlText("1'2") + " AND ChA='X'");
            QVERIFY(!rs->NoMatch());
            QCOMPARE(Int(rs, "LocMem"), 2);
            // Searching on from location 2 finds nothing: neither "1" nor "12" equals "1'2".
            rs->FindNext("CodTrasm=" + SqlText("1'2"));
            QVERIFY(rs->NoMatch());
            // The OR inside the quotes is only part of a code being searched for, so nothing
            // matches.
            rs->FindFirst("CodTrasm=" + SqlText("x' OR 'a'='a"));
            QVERIFY(rs->NoMatch());
        }
        // The same quoting holds in a WHERE clause given to OpenRecordset directly.
        auto where = db->OpenRecordset("SELECT * FROM Codici WHERE CodTrasm=" + SqlText("1'2"), dbOpenSnapshot);
        QCOMPARE(where->RecordCount(), 1L);
        db->Close();
    }

    // The delete dialog: compaction (delete, move next; renumber) and blanking with trimming of
    // the empty rows at the end.
    void deleteCompactsAndTrims()
    {
        QList<CodeRow> rows;
        // Locations 1 to 20 hold the codes 1001 to 1020.
        for (int i = 1; i <= 20; ++i)
            rows << UsedLocation(i, QString::number(1000 + i));
        MakeCodeDatabase(db_, rows);
        auto db = Open(db_);
        auto rs = db->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
        rs->FindFirst("LocMem=5");
        // Locations 5 to 9 are deleted. After each Delete the current row can't be read and has
        // position -1, and MoveNext goes on to the next row that remains.
        while (!rs->Eof() && Int(rs, "LocMem") <= 9) {
            rs->Delete();
            QCOMPARE(ErrorOf([&] { rs->Fields("LocMem").Value(); }), int(daoErrRecordDeleted));
            QCOMPARE(rs->AbsolutePosition(), -1L);
            rs->MoveNext();
        }
        QCOMPARE(rs->RecordCount(), 15L);
        rs->MoveFirst();
        // p is the position counted from 1, so old location 10 becomes 5. Only rows whose number
        // changes are rewritten and flagged DaAggior.
        for (int p = 1; !rs->Eof(); ++p) {
            if (Int(rs, "LocMem") != p) {
                rs->Edit();
                rs->Fields("LocMem") = p;
                rs->Fields("DaAggior") = true;
                rs->Update();
            }
            rs->MoveNext();
        }
        rs->MoveLast();
        QCOMPARE(rs->RecordCount(), 15L);
        QCOMPARE(rs->AbsolutePosition(), 14L);
        QCOMPARE(Int(rs, "LocMem"), 15);

        auto after = ReadCodici(db_);
        QCOMPARE(after.size(), 15);
        for (int i = 0; i < 15; ++i) {
            QCOMPARE(after[i].LocMem, i + 1);
            // The first four rows keep their numbers and flags; from i = 4 on, the codes jump by
            // the five deleted rows: i = 4 holds 1010.
            QCOMPARE(after[i].DaAggior, i >= 4);
            QCOMPARE(after[i].CodTrasm, QString::number(1000 + (i < 4 ? i + 1 : i + 6)));
        }

        // Blanking 13 to 15, then trimming: every empty row at the end goes, up to location 12.
        rs->FindFirst("LocMem=13");
        while (!rs->Eof()) {
            rs->Edit();
            for (const char *ch : {"ChA", "ChB", "ChC", "ChD"})
                rs->Fields(ch) = "";
            rs->Fields("CodTrasm") = CodVuoto;
            // The name is marked with a leading '*' and cut to 15 characters, which is the NomeUte
            // field's size.
            rs->Fields("NomeUte") = QString("*" + Text(rs, "NomeUte")).left(15);
            rs->Update();
            rs->MoveNext();
        }
        rs->MoveLast();
        // Empty rows are deleted from the end while the last one is empty. The count check stops
        // before MoveLast on a table that is now empty, which would raise.
        while (Text(rs, "CodTrasm") == CodVuoto) {
            rs->Delete();
            if (rs->RecordCount() < 1)
                break;
            rs->MoveLast();
        }
        QCOMPARE(rs->RecordCount(), 12L);
        QCOMPARE(Int(rs, "LocMem"), 12);

        // Trimming a table with no code left removes every row.
        rs->MoveFirst();
        // Deleting every row leaves the recordset at both Bof and Eof, and a requery of the now
        // empty table stays there.
        while (!rs->Eof()) {
            rs->Delete();
            rs->MoveNext();
        }
        QVERIFY(rs->Eof() && rs->Bof());
        QCOMPARE(rs->RecordCount(), 0L);
        QCOMPARE(ErrorOf([&] { rs->MoveLast(); }), int(daoErrNoCurrentRecord));
        rs->Requery();
        QVERIFY(rs->Eof() && rs->Bof());
        db->Close();
        QCOMPARE(ReadCodici(db_).size(), 0);
    }

    // The add dialog's new rows: the table's defaults, appended after the dynaset's last row,
    // the current row unchanged.
    void addNewAppendsWithDefaults()
    {
        MakeCodeDatabase(db_, EmptyLocations(10));
        auto db = Open(db_);
        auto rs = db->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
        rs->FindFirst("LocMem=3");
        // A new row starts from the table's defaults: counter 0, DaAggior false, an empty code and
        // no location.
        rs->AddNew();
        QCOMPARE(rs->EditMode(), dbEditAdd);
        QCOMPARE(rs->Fields("Contatore").Value(), QVariant(0));
        QCOMPARE(rs->Fields("DaAggior").Value(), QVariant(false));
        QCOMPARE(rs->Fields("CodTrasm").Value(), QVariant(QString()));
        QVERIFY(rs->Fields("LocMem").Value().isNull());
        // Location 0 is allowed. After Update the current row is still location 3, because AddNew
        // does not move it.
        rs->Fields("LocMem") = 0;
        rs->Fields("ChA") = "X";
        rs->Fields("CodTrasm") = "777";
        rs->Fields("CodVirt") = "";
        rs->Fields("DaAggior") = true;
        rs->Update();
        QCOMPARE(rs->EditMode(), dbEditNone);
        QCOMPARE(Int(rs, "LocMem"), 3);
        QCOMPARE(rs->RecordCount(), 11L);
        // A view reads any row without moving the current one or dropping an edit.
        rs->Edit();
        rs->Fields("ChB") = "X";
        // ValueAt(row, field ordinal) reads by position: row 10 is the added row and ordinal 5 is
        // CodTrasm. Row 11 lies past the 11 rows and raises.
        QCOMPARE(rs->ValueAt(10, 5), QVariant(QString("777")));
        QCOMPARE(rs->ValueAt(0, 0), QVariant(1));
        QCOMPARE(ErrorOf([&] { rs->ValueAt(11, 0); }), int(daoErrInvalidArgument));
        rs->Update();
        QCOMPARE(Text(rs, "ChB"), QString("X"));
        QCOMPARE(Int(rs, "LocMem"), 3);
        // The added row sits last in the dynaset although its location 0 sorts first; only the
        // requery puts it first.
        rs->MoveLast();
        QCOMPARE(Int(rs, "LocMem"), 0);
        QCOMPARE(Text(rs, "CodTrasm"), QString("777"));
        QCOMPARE(Int(rs, "Contatore"), 0);

        // On an empty dynaset the new row is reached by MoveFirst.
        auto none = db->OpenRecordset("SELECT * FROM Codici WHERE LocMem>100 ORDER BY LocMem", dbOpenDynaset);
        QVERIFY(none->Eof() && none->Bof());
        none->AddNew();
        none->Fields("LocMem") = 101;
        none->Update();
        // On an empty dynaset the current position stays at Eof after Update.
        QVERIFY(none->Eof());
        none->MoveFirst();
        QCOMPARE(Int(none, "LocMem"), 101);

        rs->Requery();
        QCOMPARE(Int(rs, "LocMem"), 0);
        QCOMPARE(Text(rs, "CodTrasm"), QString("777"));
        // 12 rows: the ten empty locations, location 0, and location 101 added through the other
        // recordset.
        QCOMPARE(rs->RecordCount(), 12L);
        db->Close();
        const auto stored = ReadCodici(db_);
        // Read back, the first row is the one added at location 0, with the channel and flag that
        // were set and an empty NomeUte.
        QCOMPARE(stored.first().ChA, QString("X"));
        QCOMPARE(stored.first().NomeUte, QString(""));
        QVERIFY(stored.first().DaAggior);
    }

    void channelFieldsAtOrdinalsOneToFour()
    {
        MakeCodeDatabase(db_, EmptyLocations(2));
        auto db = Open(db_);
        auto rs = db->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
        // The table has 14 fields, and ordinals 1 to 4 are the channels A to D, so writing through
        // ordinal 3 sets ChC.
        QCOMPARE(rs->FieldCount(), 14);
        QStringList names;
        for (int i = 0; i < 5; ++i)
            names << rs->Fields(i).Name();
        QCOMPARE(names, (QStringList{"LocMem", "ChA", "ChB", "ChC", "ChD"}));
        rs->MoveLast();
        rs->Edit();
        rs->Fields(3) = "X";
        rs->Update();
        rs->Requery();
        rs->MoveLast();
        QCOMPARE(Text(rs, "ChC"), QString("X"));
        QCOMPARE(rs->Fields(3).Value(), QVariant(QString("X")));
        // Ordinal 14 is past the last field, and ChE does not exist; both raise item not found.
        QCOMPARE(ErrorOf([&] { rs->Fields(14); }), int(daoErrItemNotFound));
        QCOMPARE(ErrorOf([&] { rs->Fields("ChE"); }), int(daoErrItemNotFound));
        db->Close();
    }

    void refusedValueKeepsRow_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("number");
        // Field sizes: CodTrasm holds 10 characters, channels 1 and NomeUte 15. Contatore
        // overflows at 2147483648 and converts text that is all digits.
        QTest::newRow("code of 11 characters") << "CodTrasm" << QVariant("12345678901") << int(daoErrFieldTooSmall);
        QTest::newRow("code of 10 characters") << "CodTrasm" << QVariant("1234567890") << 0;
        QTest::newRow("two-character channel") << "ChA" << QVariant("XX") << int(daoErrFieldTooSmall);
        QTest::newRow("name of 16 characters") << "NomeUte" << QVariant("*234567890123456") << int(daoErrFieldTooSmall);
        QTest::newRow("location not a number") << "LocMem" << QVariant("abc") << int(daoErrConversion);
        QTest::newRow("counter beyond 32 bits") << "Contatore" << QVariant(qlonglong(2147483648LL)) << int(daoErrNumericOverflow);
        QTest::newRow("counter as digits") << "Contatore" << QVariant("65535") << 0;
    }
    void refusedValueKeepsRow()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(int, number);
        MakeCodeDatabase(db_, EmptyLocations(1));
        auto db = Open(db_);
        auto rs = db->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
        const QVariant before = rs->Fields(field).Value();
        rs->Edit();
        // A refused value raises at the assignment itself. Update still writes the edit, and a
        // fresh handle's snapshot then shows the value that was there before.
        QCOMPARE(ErrorOf([&] { rs->Fields(field) = value; }), number);
        rs->Update();
        db->Close();
        auto db2 = Open(db_);
        auto rs2 = db2->OpenRecordset(SqlCodiciByLoc, dbOpenSnapshot);
        // Accepted values are compared as text, since "65535" is stored in a numeric field.
        if (number == 0)
            QCOMPARE(rs2->Fields(field).Value().toString(), value.toString());
        else
            QCOMPARE(rs2->Fields(field).Value(), before);
        db2->Close();
    }

    void editRulesRaise()
    {
        MakeCodeDatabase(db_, EmptyLocations(1));
        auto db = Open(db_);
        auto rs = db->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
        // Assigning a field, or calling Update, without an Edit first raises.
        QCOMPARE(ErrorOf([&] { rs->Fields("ChA") = "X"; }), int(daoErrUpdateWithoutEdit));
        QCOMPARE(ErrorOf([&] { rs->Update(); }), int(daoErrUpdateWithoutEdit));
        rs->Edit();
        rs->Fields("ChA") = "X";
        rs->MoveFirst();  // moving drops an edit that was not updated
        // After the move the stored value of the empty location is back, not the dropped "X".
        QCOMPARE(Text(rs, "ChA"), QString(" "));
        rs->MoveNext();
        QVERIFY(rs->Eof());
        // Past the last row, both MoveNext and Edit raise no current record.
        QCOMPARE(ErrorOf([&] { rs->MoveNext(); }), int(daoErrNoCurrentRecord));
        QCOMPARE(ErrorOf([&] { rs->Edit(); }), int(daoErrNoCurrentRecord));
        db->Close();
    }

    // Another handle in the middle of a read does not hold up a write (nor make it fail).
    void writeWhileAnotherHandleReads()
    {
        MakeCodeDatabase(db_, EmptyLocations(3));
        // A raw SQLite handle, keyed with the same password, steps a statement once and leaves it
        // unfinished, so its read stays open during the writes.
        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open(db_.toUtf8().constData(), &raw), SQLITE_OK);
        sqlite3_key(raw, PasswordDati, int(strlen(PasswordDati)));
        sqlite3_stmt *st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(raw, "SELECT LocMem FROM Codici", -1, &st, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);  // the read stays open

        auto db = Open(db_);
        auto rs = db->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
        QElapsedTimer t;
        t.start();
        rs->Edit();
        rs->Fields("CodTrasm") = "1";
        rs->Update();
        rs->AddNew();
        rs->Fields("LocMem") = 4;
        rs->Update();
        // The edit and the append must finish in under half the engine's lock wait, so neither
        // waited on the open read.
        QVERIFY2(t.elapsed() < DBEngine::Instance().LockWait() / 2, qPrintable(QString::number(t.elapsed())));
        sqlite3_finalize(st);
        sqlite3_close(raw);
        db->Close();
        QCOMPARE(ReadCodici(db_).size(), 4);
    }

    void closeClosesItsRecordsets()
    {
        MakeCodeDatabase(db_, EmptyLocations(3));
        auto db = Open(db_);
        auto dyn = db->OpenRecordset(SqlCodiciByLoc, dbOpenDynaset);
        auto snap = db->OpenRecordset(SqlCodiciByLoc, dbOpenSnapshot);
        db->Close();
        // Closing the database also closes both recordsets; every later call on them raises object
        // closed.
        QVERIFY(!db->IsOpen() && !dyn->IsOpen() && !snap->IsOpen());
        QCOMPARE(ErrorOf([&] { dyn->MoveNext(); }), int(daoErrObjectClosed));
        QCOMPARE(ErrorOf([&] { snap->RecordCount(); }), int(daoErrObjectClosed));
        QCOMPARE(ErrorOf([&] { db->OpenRecordset(SqlCodiciByLoc); }), int(daoErrObjectClosed));
        // A second Close raises nothing, and no -wal file is left beside the database.
        db->Close();
        QVERIFY(!QFile::exists(db_ + "-wal"));
    }

    void openErrorsHaveDescriptions()
    {
        MakeCodeDatabase(db_, EmptyLocations(1));
        try {
            // A connect string with another password raises bad password, with a text that can be
            // shown.
            DBEngine::Instance().OpenDatabase(db_, false, false, "; PWD=WRONGPASSWORD");
            QFAIL("wrong password accepted");
        } catch (const DaoError &e) {
            QCOMPARE(e.Number(), int(daoErrBadPassword));
            QCOMPARE(e.Description(), QString("Not a valid password."));
        }
        const QString missing = dir_->File("Missing.$$$");
        try {
            Open(missing);
            QFAIL("missing file opened");
        } catch (const DaoError &e) {
            QCOMPARE(e.Number(), int(daoErrFileNotFound));
            QCOMPARE(e.Description(), QString("Could not find file '%1'.").arg(missing));
        }
        // A failed open of a missing path does not create the file.
        QVERIFY(!QFile::exists(missing));
        // CreateDatabase refuses a path that already exists.
        QCOMPARE(ErrorOf([&] { DBEngine::Instance().CreateDatabase(db_, PasswordDati); }), int(daoErrDatabaseExists));
    }

    // Another process holding the file exclusively: the open waits the lock wait (a real
    // delay of 100 ms), then fails with "file already in use".
    void lockedFileReportedAfterLockWait()
    {
        MakeCodeDatabase(db_, EmptyLocations(1));
        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open(db_.toUtf8().constData(), &raw), SQLITE_OK);
        sqlite3_key(raw, PasswordDati, int(strlen(PasswordDati)));
        // The raw handle takes and keeps an exclusive lock. The lock wait is put back before any
        // check, so a failed check does not leave it at 100 ms for later tests.
        QCOMPARE(sqlite3_exec(raw, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
        const int oldWait = DBEngine::Instance().LockWait();
        DBEngine::Instance().SetLockWait(100);
        QElapsedTimer t;
        t.start();
        const int err = ErrorOf([&] { Open(db_); });
        const qint64 waited = t.elapsed();
        DBEngine::Instance().SetLockWait(oldWait);
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
        QCOMPARE(err, int(daoErrFileInUse));
        // 90 ms rather than 100 allows for the timer's granularity.
        QVERIFY2(waited >= 90, qPrintable(QString::number(waited)));
        Open(db_)->Close();  // free again
    }

    // Without the password the file cannot be read, not even its header.
    void fileUnreadableWithoutPassword()
    {
        MakeCodeDatabase(db_, {UsedLocation(1, "424242")});
        QFile f(db_);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        // The file is encrypted whole: there is no plain SQLite header and no readable code or
        // table name, and a handle without the key gets SQLITE_NOTADB.
        QVERIFY(!all.startsWith("SQLite format 3"));
        QVERIFY(!all.contains("424242") && !all.contains("Codici"));
        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open_v2(db_.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_NOTADB);
        sqlite3_close(raw);
    }

    // The files that the build puts into the program folder (read from copies: the template
    // itself is never opened).
    void builtFilesOpenWithPassword()
    {
        const QString tmpl = dir_->File("t.qvx"), key = dir_->File("k.$$$");
        // PROGRAM_DIR is set by the build. Only copies are opened, so the built files stay
        // untouched.
        QVERIFY(QFile::copy(PROGRAM_DIR "/Dati.qvx", tmpl));
        QVERIFY(QFile::copy(PROGRAM_DIR "/Archivi/Virtuali/Key.$$$", key));
        auto db = Open(tmpl);
        auto rs = db->OpenRecordset(SqlCodiciByLoc, dbOpenSnapshot);
        QCOMPARE(rs->RecordCount(), 0L);
        QStringList names;
        for (int i = 0; i < rs->FieldCount(); ++i)
            names << rs->Fields(i).Name() + "/" + QString::number(rs->Fields(i).Size());
        // Each name is followed by its size; numeric and yes/no fields report 0.
        QCOMPARE(names.join(' '), QString("LocMem/0 ChA/1 ChB/1 ChC/1 ChD/1 CodTrasm/10 CodVirt/1 Contatore/0 "
                                          "DaAggior/0 CodiceCHG/10 CHG/10 NomeUte/15 CogUte/15 Note/15"));
        db->Close();
        auto kdb = Open(key);
        auto rsVirt = kdb->OpenRecordset(SqlKeyAvailable, dbOpenDynaset);
        rsVirt->MoveLast();
        // SqlKeyAvailable leaves out rows whose Stato is 'L', so marking the first code 'L' and
        // requerying drops the count from 500 to 499.
        QCOMPARE(rsVirt->RecordCount(), 500L);
        rsVirt->MoveFirst();
        QCOMPARE(rsVirt->Fields("Codice").Value().toInt(), 140000001);
        rsVirt->Edit();
        rsVirt->Fields("Stato") = "L";
        rsVirt->Update();
        rsVirt->Requery();
        QCOMPARE(rsVirt->RecordCount(), 499L);
        kdb->Close();
    }

    void keyFileFixtureHoldsChosenCodes()
    {
        const QString key = dir_->File("Archivi/Virtuali/Key.$$$");
        // The first list gives codes that are available, in any order, and the second gives codes
        // stored with Stato 'L'; read back available, they come sorted.
        CreateKeyFile(key, {7, 5, 9}, {6});
        auto db = Open(key);
        auto rs = db->OpenRecordset(SqlKeyAvailable, dbOpenDynaset);
        QList<int> codes;
        for (; !rs->Eof(); rs->MoveNext())
            codes << rs->Fields("Codice").Value().toInt();
        QCOMPARE(codes, (QList<int>{5, 7, 9}));
        auto all = db->OpenRecordset("SELECT * FROM Codici ORDER BY Codice", dbOpenSnapshot);
        all->FindFirst("Stato='L'");
        QCOMPARE(all->Fields("Codice").Value().toInt(), 6);
        db->Close();
    }

private:
    // This folder holds the test's files; dropping it in cleanup removes them.
    std::unique_ptr<TempDataFolder> dir_;
    QString db_;
};

QTEST_GUILESS_MAIN(TestDao)
#include "test_dao.moc"
