// The numeric value of a text and the whole-number conversions.
#include "numeric/NumericText.h"

#include <QtTest>

#include <stdexcept>

class TestNumericText : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a text with the exact value Val must give: reading stops at the first
    // character that cannot go on a number, blanks are skipped, and text with no leading number
    // gives 0.
    void numericValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("digits") << "305419896" << 305419896.0;
        QTest::newRow("empty location") << "---------" << 0.0;
        QTest::newRow("empty text") << "" << 0.0;
        QTest::newRow("trailing letters") << "123abc" << 123.0;
        QTest::newRow("blanks inside") << " 1 2 3" << 123.0;
        QTest::newRow("leading zeros") << "000042" << 42.0;
        QTest::newRow("sign") << "-5" << -5.0;
        QTest::newRow("fraction") << "12.5x" << 12.5;
        QTest::newRow("exponent") << "1.5e2" << 150.0;
        QTest::newRow("letter first") << "x12" << 0.0;
        // The letter ends the number, so the digit after it is ignored: "1a2" gives 1.
        QTest::newRow("letter inside") << "1a2" << 1.0;
        QTest::newRow("sign then blank") << "- 5" << -5.0;
        // A second point ends the number like any other character: "1.2.3" reads as 1.2.
        QTest::newRow("second point stops") << "1.2.3" << 1.2;
        QTest::newRow("sign alone") << "-" << 0.0;
        QTest::newRow("nine digits") << "149999999" << 149999999.0;
        QTest::newRow("large") << "9999999999" << 9999999999.0;
    }
    void numericValue()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(Val(text), value);
    }

    void wholeNumberConversions()
    {
        // Halves go to the even neighbour: 2.5 gives 2, but 3.5 gives 4.
        QCOMPARE(CIntChecked(2.5), int16_t(2));
        QCOMPARE(CIntChecked(3.5), int16_t(4));
        QCOMPARE(CLngChecked(2147483647.0), int32_t(2147483647));
        // 32768 is one past the largest int16_t, so it throws, while 2147483647 above is the
        // int32_t limit itself and converts.
        QVERIFY_THROWS_EXCEPTION(std::overflow_error, CIntChecked(32768.0));
        QVERIFY_THROWS_EXCEPTION(std::overflow_error, CLngChecked(2147483648.0));
        // An exponent past the range of a double throws overflow_error instead of giving a value.
        QVERIFY_THROWS_EXCEPTION(std::overflow_error, Val("1e999"));
    }
};

QTEST_GUILESS_MAIN(TestNumericText)
#include "test_numerictext.moc"
