// The message table: filling it per language, texts kept exact to the character, the structure
// of the whole table, and a faulty table file stopping the build.
#include "modules/BasLingua.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <iterator>
#include <type_traits>

// The language number is a 16-bit value, passed in and only read.
static_assert(std::is_same_v<decltype(&CaricaLingua), void (*)(int16_t)>);
// Entries 1 to 371, read by number.
static_assert(std::size(MsgLingua) == 372);

namespace {

// Only these four numbers load a language; other values, such as 0, 5 or negative ones, leave the
// table exactly as it was.
constexpr int16_t Italian = 1, English = 2, French = 3, German = 4;
// Texts of several lines are compared with this pair between the lines, so a lone CR or LF would
// fail the comparison.
const QString CRLF = QStringLiteral("\r\n");
// Entries that no language writes; after any load they keep whatever they held before.
const QList<int> NoText = {283, 354, 360};

// Empties every element, entry 0 included, so a test that then loads one language sees only what
// that call wrote and nothing left from an earlier slot.
void ClearTable()
{
    for (auto &s : MsgLingua)
        s.clear();
}

// Copies entries 1 to NumMsgLingua in order, leaving out entry 0, so comparing two snapshots
// compares whole loaded tables.
QStringList Snapshot()
{
    QStringList all;
    for (int n = 1; n <= NumMsgLingua; ++n)
        all << MsgLingua[n];
    return all;
}

// Counts over the whole array, entry 0 included, so it reports 0 only when nothing at all has been
// written.
int FilledEntries()
{
    int filled = 0;
    for (const auto &s : MsgLingua)
        filled += s.isEmpty() ? 0 : 1;
    return filled;
}

// The whole table as one language fills it from empty; element n - 1 is entry n.
QStringList LoadedFromEmpty(int16_t lingua)
{
    ClearTable();
    CaricaLingua(lingua);
    return Snapshot();
}

// Counts only spaces, not tabs; for " codes  " it gives 1, and for an empty string 0.
int LeadingBlanks(const QString &s)
{
    int n = 0;
    while (n < s.size() && s.at(n) == u' ')
        ++n;
    return n;
}

// Walks back from the end; for " codes  " it gives 2, and a string of only spaces gives its full
// length here and in LeadingBlanks.
int TrailingBlanks(const QString &s)
{
    int n = 0;
    while (n < s.size() && s.at(s.size() - 1 - n) == u' ')
        ++n;
    return n;
}

// Index 0 and any number past 4 give "?", so a row name never fails for an unexpected value.
QString LanguageName(int lingua)
{
    return QStringList{"?", "Italian", "English", "French", "German"}.value(lingua, "?");
}

} // namespace

class TestBasLingua : public QObject {
    Q_OBJECT
private slots:
    // Runs first: the table is global and must still be as the program starts.
    void startsEmptyAndOtherNumbersChangeNothing()
    {
        // Slots run in declaration order, so this check sees the table before any other slot has
        // filled it.
        QCOMPARE(FilledEntries(), 0);
        // Zero, one past the last language, a negative value and both 16-bit extremes.
        const QList<int16_t> others = {0, 5, -1, 32767, -32768};
        for (int16_t v : others) {
            CaricaLingua(v);
            QVERIFY2(FilledEntries() == 0, qPrintable(QString("after a call with %1").arg(v)));
        }

        // With English loaded, the same unknown numbers must neither clear nor change a single
        // entry.
        CaricaLingua(English);
        const QStringList english = Snapshot();
        QCOMPARE(MsgLingua[51], QString("&CANCEL"));
        for (int16_t v : others) {
            CaricaLingua(v);
            QVERIFY2(Snapshot() == english, qPrintable(QString("after a call with %1").arg(v)));
        }
        // No language writes entry 0, since texts are read by number from 1.
        QVERIFY(MsgLingua[0].isEmpty());
    }

    // A few English texts where blanks, breaks and equal texts matter.
    void englishTexts_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("text");
        // Rows that share a text, such as 109 and 250, check that the text sits at both numbers
        // and not only at one.
        QTest::newRow("1 title") << 1 << "Communications interface for the QVX280";
        QTest::newRow("54 two lines") << 54 << "Attention: all changes will be cancelled!" + CRLF + "Continue ?";
        QTest::newRow("83 three lines")
            << 83
            << "Write operation cancelled!" + CRLF + "Attention: the palm memory cannot be used!!" + CRLF
                   + "Repeat the write operation as soon as possible!";
        QTest::newRow("364 two lines") << 364
                                       << "ATTENTION! One or more memory locations do not have their channels enabled."
                                              + CRLF + "Proceed anyway?";
        QTest::newRow("106 ends with a blank") << 106 << "MAXIMUM NUMBER OF CODES EXCEEDED ";
        QTest::newRow("60 two blanks at the end") << 60 << " codes  ";
        // Twelve spaces between the two words, counted exactly.
        QTest::newRow("304 twelve blanks") << 304 << "&TRS" + QString(12, u' ') + "PROGRAMMING";
        QTest::newRow("341 two blanks after the arrow") << 341 << "<--  PREV.";
        // The doubled backslash in the literal is one backslash in the text.
        QTest::newRow("276 backslash") << 276
                                       << "No version of 'Acrobat Reader' is installed!" + CRLF
                                              + "To install 'Acrobat Reader' insert the CDROM 'Trevik', enter the "
                                                "directory 'Acrobat\\Ita' and double click one of the '.exe' files";
        QTest::newRow("109 to:") << 109 << "to:";
        QTest::newRow("250 to:") << 250 << "to:";
        QTest::newRow("221 Password:") << 221 << "Password:";
        QTest::newRow("226 Password:") << 226 << "Password:";
        QTest::newRow("258 Installers added") << 258 << "Installers added";
        QTest::newRow("259 Installers added") << 259 << "Installers added";
        QTest::newRow("281 Label:") << 281 << "Label:";
        QTest::newRow("290 Label:") << 290 << "Label:";
    }
    void englishTexts()
    {
        QFETCH(int, entry);
        QFETCH(QString, text);
        // Cleared first, so a value left by an earlier row cannot make the comparison pass.
        ClearTable();
        CaricaLingua(English);
        QCOMPARE(MsgLingua[entry], text);
    }

    // The texts shown in all four languages, Italian, French and German quirks included.
    void textsInEveryLanguage_data()
    {
        QTest::addColumn<int>("lingua");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("text");
        // Adds one row per language, named by entry and language, for example "51 English".
        auto add = [](int entry, const QString &en, const QString &it, const QString &fr, const QString &de) {
            const QList<QPair<int, QString>> texts = {{English, en}, {Italian, it}, {French, fr}, {German, de}};
            for (const auto &[lingua, text] : texts)
                QTest::addRow("%d %s", entry, qPrintable(LanguageName(lingua))) << lingua << entry << text;
        };
        // Only the German text differs at this entry.
        add(43, "ChA", "ChA", "ChA", "Knl A");
        add(51, "&CANCEL", "&ANNULLA", "&ANNULER", "&ABBRECHEN");
        add(52, "&SAVE", "&SALVA", "&SAUVER", "&SPEICHERN");
        add(54, "Attention: all changes will be cancelled!" + CRLF + "Continue ?",
            "Attenzione: tutti i cambiamenti verranno annullati!" + CRLF + "Continuare ?",
            "Attention: tous les changements seront annulés!" + CRLF + "Continuer ?",
            "Achtung: Alle vorgenommenen Änderungen werden annulliert!" + CRLF + "Fortfahren ?");
        add(96, "Number of transmitters", "Numero Trasmettitori", "Nombre d'Emetteurs", "Sendernummer");
        add(106, "MAXIMUM NUMBER OF CODES EXCEEDED ", "SUPERATO IL NUMERO MASSIMO DI CODICI ",
            "LE NOMBRE MAX DES CODES A ETE DEPASSE ", "HÖCHSTZAHL DER CODES ÜBERSCHRITTEN ");
        add(131, "Read operation cancelled!", "Operazione di lettura annullata!", "Lecture annulée!",
            "Leseverfahren abgebrochen!");
        // The French text has no blank before the quote, unlike the others, and is kept that way.
        add(358, "The file '", "Il file '", "Le fichier'", "Die Datei '");
        add(359, "' already exists!" + CRLF + "Overwrite ?", "' esiste già!" + CRLF + "Sovrascriverlo ?",
            "' existe déjà!" + CRLF + "Écrire dessus ?", "' ist schon vorhanden!" + CRLF + "Überschreiben ?");
    }
    void textsInEveryLanguage()
    {
        QFETCH(int, lingua);
        QFETCH(int, entry);
        QFETCH(QString, text);
        ClearTable();
        CaricaLingua(int16_t(lingua));
        QCOMPARE(MsgLingua[entry], text);
    }

    void sameTextInEveryLanguage_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("text");
        QTest::newRow("15") << 15 << "&?";
        QTest::newRow("28") << 28 << "Id";
        QTest::newRow("71") << 71 << "&OK";
        QTest::newRow("135") << 135 << "QVX280";
        QTest::newRow("136") << 136 << "PC";
        QTest::newRow("327") << 327 << "ON";
        QTest::newRow("328") << 328 << "OFF";
    }
    void sameTextInEveryLanguage()
    {
        QFETCH(int, entry);
        QFETCH(QString, text);
        // Each language is loaded into an empty table, and element entry - 1 holds entry number
        // entry.
        for (int16_t lingua : {Italian, English, French, German})
            QVERIFY2(LoadedFromEmpty(lingua).at(entry - 1) == text, qPrintable(LanguageName(lingua)));
    }

    // Loading Italian over English must overwrite every English text, giving the same table as
    // Italian loaded alone.
    void englishThenItalianLeavesItalian()
    {
        const QStringList italian = LoadedFromEmpty(Italian);
        ClearTable();
        CaricaLingua(English);
        CaricaLingua(Italian);
        QCOMPARE(Snapshot(), italian);
        QCOMPARE(MsgLingua[52], QString("&SALVA"));
        // Cleared before both loads and written by neither language, so these stay empty.
        for (int n : NoText)
            QVERIFY2(MsgLingua[n].isEmpty(), qPrintable(QString::number(n)));
    }

    // Every language has a text for every entry but 283, 354 and 360, which keep what they held.
    void onlyThreeEntriesWithoutText_data()
    {
        QTest::addColumn<int>("lingua");
        for (int lingua : {Italian, English, French, German})
            QTest::newRow(qPrintable(LanguageName(lingua))) << lingua;
    }
    void onlyThreeEntriesWithoutText()
    {
        QFETCH(int, lingua);
        // A marker that no text is expected to equal; an entry still holding it afterwards was not
        // written by the load.
        const QString kept = QStringLiteral("\x01kept");
        for (int n = 1; n <= NumMsgLingua; ++n)
            MsgLingua[n] = kept;
        CaricaLingua(int16_t(lingua));
        QList<int> untouched, empty;
        for (int n = 1; n <= NumMsgLingua; ++n) {
            if (MsgLingua[n] == kept)
                untouched << n;
            else if (MsgLingua[n].isEmpty())
                empty << n;
        }
        // Exactly the three entries without text keep the marker, in ascending order.
        QCOMPARE(untouched, NoText);
        // Every other entry received a non-empty text.
        QCOMPARE(empty, QList<int>());
    }

    // Line breaks are CR LF pairs between lines, never a lone CR or LF, never at either end.
    void lineBreaks()
    {
        const QStringList english = LoadedFromEmpty(English);
        QList<int> multiLine;
        int breaks = 0;
        for (int n = 1; n <= NumMsgLingua; ++n) {
            // count(CRLF) counts break pairs, so "a\r\nb" gives 1.
            const int c = english.at(n - 1).count(CRLF);
            if (c > 0)
                multiLine << n;
            // Entry 83 is the only text allowed more than one break.
            if (c > 1)
                QCOMPARE(n, 83);
            breaks += c;
        }
        // 23 texts of several lines, 24 breaks in all: entry 83 is the one text of three lines.
        const QList<int> expected = {54,  55,  83,  84,  85,  86,  87,  126, 127, 180, 195, 227,
                                     257, 276, 291, 297, 302, 303, 336, 337, 339, 359, 364};
        QCOMPARE(multiLine, expected);
        // 22 entries with one break plus entry 83 with two give 24.
        QCOMPARE(breaks, 24);
        QCOMPARE(english.at(83 - 1).count(CRLF), 2);

        for (int16_t lingua : {Italian, English, French, German}) {
            const QStringList texts = LoadedFromEmpty(lingua);
            for (int n = 1; n <= NumMsgLingua; ++n) {
                const QString &t = texts.at(n - 1);
                const QString where = QString("entry %1 (%2)").arg(n).arg(LanguageName(lingua));
                // Equal counts mean every CR is followed by LF and every LF follows a CR;
                // "a\r\nb\n" has two LF but one pair and fails.
                QVERIFY2(t.count(u'\r') == t.count(CRLF) && t.count(u'\n') == t.count(CRLF), qPrintable(where));
                QVERIFY2(!t.startsWith(CRLF) && !t.endsWith(CRLF), qPrintable(where));
            }
        }
    }

    // A translation keeps what the windows rely on: the line breaks, the blanks at either end
    // (texts are joined with values) and an access key wherever the English caption has one.
    void translationsKeepBreaksBlanksAndKeys_data()
    {
        QTest::addColumn<int>("lingua");
        for (int lingua : {Italian, French, German})
            QTest::newRow(qPrintable(LanguageName(lingua))) << lingua;
    }
    void translationsKeepBreaksBlanksAndKeys()
    {
        QFETCH(int, lingua);
        const QStringList english = LoadedFromEmpty(English);
        const QStringList other = LoadedFromEmpty(int16_t(lingua));
        // Mismatches are gathered and reported once, so one run lists every faulty entry and
        // language.
        QStringList faults;
        for (int n = 1; n <= NumMsgLingua; ++n) {
            const QString &en = english.at(n - 1);
            const QString &tr = other.at(n - 1);
            // Records "entry n: what got instead of want" whenever the two counts differ.
            auto check = [&](const char *what, int want, int got) {
                if (want != got)
                    faults << QString("entry %1: %2 %3 instead of %4").arg(n).arg(what).arg(got).arg(want);
            };
            check("line breaks", en.count(CRLF), tr.count(CRLF));
            check("leading blanks", LeadingBlanks(en), LeadingBlanks(tr));
            check("trailing blanks", TrailingBlanks(en), TrailingBlanks(tr));
            // Counts every ampersand, so "&&" counts 2 in both texts and still matches.
            check("access keys", en.count(u'&'), tr.count(u'&'));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
    }

    void filePromptAroundFileName()
    {
        ClearTable();
        CaricaLingua(English);
        // The prompt is built as entry 358, the file name, then entry 359, so the quotes and the
        // break must sit in those two texts.
        const QString prompt = MsgLingua[358] + "codici.csv" + MsgLingua[359];
        QCOMPARE(prompt, "The file 'codici.csv' already exists!" + CRLF + "Overwrite ?");
    }

    // A faulty table file makes the generator (and so the build) fail, naming the entry.
    void faultyTableStopsTheBuild_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<int>("entry");
        // Row 0 with no change: the unchanged table must generate successfully, and entry 0 marks
        // that success is expected.
        QTest::newRow("sound table") << 0 << "none" << QByteArray() << QByteArray() << 0;
        QTest::newRow("quote not closed") << 40 << "edit" << QByteArray("\"Memory type\"")
                                          << QByteArray("\"Memory type") << 40;
        QTest::newRow("German text missing") << 120 << "edit" << QByteArray("\t\"Zeitgesteuert\"") << QByteArray()
                                             << 120;
        QTest::newRow("unknown escape") << 200 << "edit" << QByteArray("\"Sunday\"") << QByteArray("\"Sun\\tday\"")
                                        << 200;
        QTest::newRow("double quote inside a text") << 19 << "edit" << QByteArray("\"Search\"")
                                                    << QByteArray("\"Sea\"rch\"") << 19;
        QTest::newRow("text without quotes") << 33 << "edit" << QByteArray("\"Città\"") << QByteArray("Città") << 33;
        QTest::newRow("not UTF-8") << 33 << "edit" << QByteArray("\"Città\"") << QByteArray("\"Citt\xe0\"") << 33;
        QTest::newRow("entry left out") << 150 << "delete" << QByteArray() << QByteArray() << 150;
        // The duplicate of row 7 is expected to be reported as entry 8.
        QTest::newRow("entry twice") << 7 << "duplicate" << QByteArray() << QByteArray() << 8;
        // Deleting the last row makes the table end before entry 371.
        QTest::newRow("table ends early") << 371 << "delete" << QByteArray() << QByteArray() << 371;
    }
    void faultyTableStopsTheBuild()
    {
        QFETCH(int, row);
        QFETCH(QString, action);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(int, entry);

        // The generator is looked for relative to the test program's folder.
        const QString tool = QDir(PROGRAM_DIR).absoluteFilePath("../tools/linguagen");
        QVERIFY2(QFile::exists(tool), qPrintable(tool));
        QFile source(QStringLiteral(SOURCE_DIR) + "/modules/lingua.tsv");
        QVERIFY(source.open(QIODevice::ReadOnly));
        // Split and later joined on LF alone, so untouched lines are written back byte for byte.
        QList<QByteArray> lines = source.readAll().split('\n');
        // The tab after the number keeps row 7 from matching a line that starts with 70.
        const QByteArray prefix = QByteArray::number(row) + '\t';
        // Takes the first line of that row; the edits below act on it alone.
        const auto at = std::find_if(lines.begin(), lines.end(), [&](const QByteArray &l) { return l.startsWith(prefix); });
        if (action != "none") {
            QVERIFY(at != lines.end());
            if (action == "edit") {
                QVERIFY(at->contains(from));
                at->replace(from, to);
            } else if (action == "delete") {
                lines.erase(at);
            } else {
                // Inserts a copy of the line just before it, so the same row appears twice in a
                // row.
                lines.insert(at, *at);
            }
        }

        // The edited table and the output live here and are removed when the slot ends.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile table(dir.filePath("lingua.tsv"));
        QVERIFY(table.open(QIODevice::WriteOnly));
        table.write(lines.join('\n'));
        table.close();

        QProcess gen;
        // Arguments are the table to read and the source file to write.
        gen.start(tool, {table.fileName(), dir.filePath("out.cpp")});
        // Fails the row if the generator has not finished within 30 seconds.
        QVERIFY(gen.waitForFinished(30000));
        const QString err = QString::fromUtf8(gen.readAllStandardError());
        if (entry == 0) {
            QVERIFY2(gen.exitCode() == 0, qPrintable(err));
            QVERIFY(QFile::exists(dir.filePath("out.cpp")));
        } else {
            QVERIFY2(gen.exitCode() != 0, "the faulty table was accepted");
            // The colons around the number keep "entry 15" from matching an error about entry 150.
            QVERIFY2(err.contains(QString(": entry %1: ").arg(entry)), qPrintable(err));
            // A rejected table must leave no output file for the build to pick up.
            QVERIFY(!QFile::exists(dir.filePath("out.cpp")));
        }
    }
};

// Runs without widgets, as only strings and a child process are used.
QTEST_GUILESS_MAIN(TestBasLingua)
#include "test_baslingua.moc"
