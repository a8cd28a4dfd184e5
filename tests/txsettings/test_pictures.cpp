// The pictures that the build draws into the program's Foto folder: sizes, and the channel
// buttons of each model lying inside the window's hot spots for that channel count.
#include "txsettings/frmSettingTX.h"

#include <QImage>
#include <QtTest>

namespace {
const QString kFoto = QString(PROGRAM_DIR) + "/Foto/";

// The buttons are the only strongly blue parts of the model pictures.
bool IsButtonPixel(QRgb c)
{
    return qAlpha(c) >= 128 && qBlue(c) >= 100 && qBlue(c) - qRed(c) >= 60 && qBlue(c) - qGreen(c) >= 40;
}
} // namespace

class TestPictures : public QObject {
    Q_OBJECT
private slots:
    void sizes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        QTest::newRow("design") << "Design.gif" << QSize(174, 383);
        for (int n = 1; n <= 4; ++n)
            QTest::newRow(qPrintable(QString("model %1").arg(n))) << QString("Tunor%1chrome.gif").arg(n) << QSize(174, 383);
        QTest::newRow("time") << "Time.gif" << QSize(64, 64);
        QTest::newRow("buzzer") << "Buzzer.gif" << QSize(60, 58);
    }
    void sizes()
    {
        QFETCH(QString, file);
        QFETCH(QSize, size);
        QFile f(kFoto + file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(6), QByteArray("GIF89a"));
        const QImage img(kFoto + file);
        QVERIFY(!img.isNull());
        QCOMPARE(img.size(), size);
    }

    void buttonsInsideHotSpots_data()
    {
        QTest::addColumn<int>("numCH");
        QTest::addColumn<QString>("file");
        for (int n = 1; n <= 4; ++n)
            QTest::newRow(qPrintable(QString("%1 channels").arg(n))) << n << QString("Tunor%1chrome.gif").arg(n);
        QTest::newRow("design: the three-channel layout") << 3 << "Design.gif";
    }
    void buttonsInsideHotSpots()
    {
        QFETCH(int, numCH);
        QFETCH(QString, file);
        const QImage img = QImage(kFoto + file).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!img.isNull());
        // Pixel (x, y) lies at x * 15, y * 15 twips when the picture is drawn at the top-left.
        QVector<int> buttonPixels(5, 0), spotPixels(5, 0);
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const int k = frmSettingTX::HotSpotChannel(numCH, x * 15, y * 15);
                ++spotPixels[k];
                if (IsButtonPixel(img.pixel(x, y))) {
                    QVERIFY2(k != 0, qPrintable(QString("button pixel outside every hot spot at %1,%2").arg(x).arg(y)));
                    ++buttonPixels[k];
                }
            }
        }
        // Each channel's button covers at least a third of its hot spot.
        for (int k = 1; k <= numCH; ++k)
            QVERIFY2(buttonPixels[k] * 3 >= spotPixels[k],
                     qPrintable(QString("channel %1: %2 of %3").arg(k).arg(buttonPixels[k]).arg(spotPixels[k])));
    }
};

QTEST_MAIN(TestPictures)
#include "test_pictures.moc"
