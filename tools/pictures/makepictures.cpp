// Draws the program's pictures and writes them as GIF files into the folder given on the
// command line (the Foto folder of the program):
//   Design.gif            the transmitter shown before the connected model is known
//   Tunor1chrome.gif ..   the models with 1 to 4 channel buttons
//   Tunor4chrome.gif
//   Time.gif, Buzzer.gif  the small pictures beside the time and buzzer lists
// Every file is read back and compared with what was drawn; any difference fails the build.
#include "GifWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <cstdio>

namespace {

constexpr int kModelWidth = 174;
constexpr int kModelHeight = 383;

// Channel buttons in pixels, inclusive bounds, per channel count. A pixel x is hit when x * 15
// twips lies within the window's hot spot, so these are the hot-spot rectangles in twips with
// lower bounds rounded up and upper bounds rounded down to whole pixels.
struct PxRect {
    int x1, x2, y1, y2;
};
const PxRect kButtons1[] = {{31, 136, 62, 112}};
const PxRect kButtons2[] = {{29, 68, 62, 112}, {100, 137, 62, 112}};
const PxRect kButtons3[] = {{29, 68, 62, 112}, {100, 137, 62, 112}, {31, 136, 143, 175}};
const PxRect kButtons4[] = {{29, 68, 62, 112}, {29, 68, 135, 186}, {100, 137, 62, 112}, {100, 137, 135, 186}};

// Buttons keep this many pixels away from the hot spot's edges.
constexpr double kMargin = 2.5;

enum class Finish { Chrome, Plain };

QLinearGradient BodyGradient(Finish finish, double x1, double x2)
{
    QLinearGradient g(x1, 0, x2, 0);
    if (finish == Finish::Chrome) {
        g.setColorAt(0.00, QColor(70, 74, 80));
        g.setColorAt(0.12, QColor(225, 229, 234));
        g.setColorAt(0.30, QColor(150, 155, 162));
        g.setColorAt(0.55, QColor(245, 247, 250));
        g.setColorAt(0.80, QColor(135, 140, 147));
        g.setColorAt(0.92, QColor(205, 209, 214));
        g.setColorAt(1.00, QColor(65, 68, 74));
    } else {
        g.setColorAt(0.0, QColor(120, 120, 120));
        g.setColorAt(0.2, QColor(190, 190, 190));
        g.setColorAt(0.8, QColor(175, 175, 175));
        g.setColorAt(1.0, QColor(110, 110, 110));
    }
    return g;
}

void DrawButton(QPainter &p, const PxRect &r, int channel, bool round)
{
    // The drawn shape stays inside the pixels [x1, x2] x [y1, y2].
    QRectF box(r.x1 + kMargin, r.y1 + kMargin, (r.x2 + 1 - r.x1) - 2 * kMargin, (r.y2 + 1 - r.y1) - 2 * kMargin);
    if (round) {
        const double d = std::min(box.width(), box.height());
        box = QRectF(box.center().x() - d / 2, box.center().y() - d / 2, d, d);
    }
    QRadialGradient g(box.center() - QPointF(box.width() / 5, box.height() / 5), std::max(box.width(), box.height()) * 0.75);
    g.setColorAt(0.0, QColor(120, 160, 255));
    g.setColorAt(0.6, QColor(40, 80, 200));
    g.setColorAt(1.0, QColor(20, 40, 130));
    p.setPen(QPen(QColor(15, 25, 90), 1.5));
    p.setBrush(g);
    if (round)
        p.drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
    else
        p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
    // As many white dots as the channel's number, so that A to D can be told apart.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 240, 255));
    const double spacing = 7;
    const double x0 = box.center().x() - spacing * (channel - 1) / 2.0;
    for (int i = 0; i < channel; ++i)
        p.drawEllipse(QPointF(x0 + i * spacing, box.center().y()), 2.2, 2.2);
}

QImage DrawTransmitter(int channels, Finish finish)
{
    QImage img(kModelWidth, kModelHeight, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // Body.
    const QRectF body(8.5, 14.5, 157, 361);
    QPainterPath outline;
    outline.addRoundedRect(body, 44, 44);
    p.setPen(QPen(QColor(40, 42, 46), 2));
    p.setBrush(BodyGradient(finish, body.left(), body.right()));
    p.drawPath(outline);

    // Face panel around the buttons.
    const PxRect *buttons = channels == 1 ? kButtons1 : channels == 2 ? kButtons2 : channels == 3 ? kButtons3 : kButtons4;
    int bottom = 0;
    for (int k = 0; k < channels; ++k)
        bottom = std::max(bottom, buttons[k].y2);
    const QRectF face(20.5, 50.5, 133, bottom + 12 - 50);
    p.setPen(QPen(QColor(30, 30, 34), 1.5));
    p.setBrush(QColor(38, 40, 46));
    p.drawRoundedRect(face, 16, 16);

    // Two lamps at the top edge.
    auto lamp = [&](QPointF c, QColor color) {
        QRadialGradient g(c - QPointF(1.5, 1.5), 6);
        g.setColorAt(0, color.lighter(180));
        g.setColorAt(1, color.darker(130));
        p.setPen(QPen(QColor(30, 30, 30), 1));
        p.setBrush(g);
        p.drawEllipse(c, 5, 5);
    };
    lamp(QPointF(72, 31), QColor(220, 30, 30));
    lamp(QPointF(102, 31), QColor(30, 190, 60));

    // Channel buttons: round ones in the pairs, a wide one when it is alone in its row.
    for (int k = 0; k < channels; ++k) {
        const bool wide = (channels == 1) || (channels == 3 && k == 2);
        DrawButton(p, buttons[k], k + 1, !wide);
    }

    // An engraved line and the key-ring hole.
    p.setPen(QPen(QColor(90, 94, 100), 1));
    p.drawLine(QPointF(40, 300.5), QPointF(134, 300.5));
    p.setPen(QPen(QColor(60, 62, 66), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(87, 345), 14, 14);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(87, 345), 12, 12);
    p.end();
    return img;
}

QImage DrawTime()
{
    QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // A stopwatch: crown, face, ticks and hands.
    p.setPen(QPen(QColor(50, 50, 55), 2));
    p.setBrush(QColor(170, 175, 182));
    p.drawRoundedRect(QRectF(27, 2, 10, 7), 2, 2);
    p.drawRect(QRectF(30, 8, 4, 5));
    const QPointF c(32, 37);
    QRadialGradient rim(c, 26);
    rim.setColorAt(0.85, QColor(200, 204, 210));
    rim.setColorAt(1.0, QColor(110, 114, 120));
    p.setBrush(rim);
    p.drawEllipse(c, 25, 25);
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(80, 80, 85), 1));
    p.drawEllipse(c, 20, 20);
    for (int i = 0; i < 12; ++i) {
        p.save();
        p.translate(c);
        p.rotate(i * 30);
        p.setPen(QPen(QColor(30, 30, 30), i % 3 == 0 ? 2 : 1));
        p.drawLine(QPointF(0, -18), QPointF(0, i % 3 == 0 ? -13 : -15));
        p.restore();
    }
    p.setPen(QPen(QColor(200, 20, 20), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, c + QPointF(10, -10));
    p.setPen(QPen(QColor(20, 20, 20), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, c + QPointF(0, -14));
    p.setBrush(QColor(20, 20, 20));
    p.drawEllipse(c, 2, 2);
    p.end();
    return img;
}

QImage DrawBuzzer()
{
    QImage img(60, 58, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // A loudspeaker with sound waves.
    QPainterPath speaker;
    speaker.moveTo(6, 21);
    speaker.lineTo(16, 21);
    speaker.lineTo(30, 8);
    speaker.lineTo(30, 50);
    speaker.lineTo(16, 37);
    speaker.lineTo(6, 37);
    speaker.closeSubpath();
    QLinearGradient g(6, 0, 30, 0);
    g.setColorAt(0, QColor(90, 94, 100));
    g.setColorAt(1, QColor(190, 194, 200));
    p.setPen(QPen(QColor(35, 35, 40), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(g);
    p.drawPath(speaker);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(230, 120, 0), 3, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        const double r = 8 + i * 7;
        p.drawArc(QRectF(30 - r, 29 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
    }
    p.end();
    return img;
}

// A noise image with many colours and long runs of distinct strings: exercises the colour
// reduction and the LZW table being filled and started over.
QImage DrawNoise()
{
    QImage img(300, 200, QImage::Format_ARGB32);
    QRandomGenerator rng(12345);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(rng.bounded(256), rng.bounded(256), rng.bounded(256)));
    return img;
}

// True when `gif` decodes to the same colours as the reduced image: every opaque pixel's
// colour is within `tolerance` of the drawn one per channel, every transparent one stays so.
bool Verify(const QByteArray &gif, const QImage &drawn, int tolerance, QString *why)
{
    QByteArray data = gif;
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "gif");
    const QImage back = reader.read().convertToFormat(QImage::Format_ARGB32);
    if (back.isNull()) {
        *why = "cannot be read back: " + reader.errorString();
        return false;
    }
    if (back.size() != drawn.size()) {
        *why = "size differs";
        return false;
    }
    const QImage src = drawn.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < src.height(); ++y) {
        for (int x = 0; x < src.width(); ++x) {
            const QRgb a = src.pixel(x, y), b = back.pixel(x, y);
            const bool ta = qAlpha(a) < 128, tb = qAlpha(b) < 128;
            if (ta != tb) {
                *why = QString("transparency differs at %1,%2").arg(x).arg(y);
                return false;
            }
            if (ta)
                continue;
            // Compare with the colour un-premultiplied and taken as opaque.
            const QColor ca = QColor::fromRgba(a), cb = QColor::fromRgba(b);
            if (std::abs(ca.red() - cb.red()) > tolerance || std::abs(ca.green() - cb.green()) > tolerance
                || std::abs(ca.blue() - cb.blue()) > tolerance) {
                *why = QString("colour differs at %1,%2").arg(x).arg(y);
                return false;
            }
        }
    }
    return true;
}

bool Write(const QString &folder, const QString &name, const QImage &img, int tolerance)
{
    const QByteArray gif = EncodeGif(img);
    QString why;
    if (!Verify(gif, img, tolerance, &why)) {
        std::fprintf(stderr, "makepictures: %s: %s\n", qPrintable(name), qPrintable(why));
        return false;
    }
    QFile f(folder + "/" + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(gif) != gif.size()) {
        std::fprintf(stderr, "makepictures: cannot write %s\n", qPrintable(f.fileName()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: makepictures <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "makepictures: cannot create %s\n", argv[1]);
        return 1;
    }
    // The encoder first: a picture of far more than 256 colours must come back close to what
    // was drawn; that one is checked loosely, the drawings (few colours) more tightly.
    QString why;
    const QImage noise = DrawNoise();
    if (!Verify(EncodeGif(noise), noise, 128, &why)) {
        std::fprintf(stderr, "makepictures: encoder self-check: %s\n", qPrintable(why));
        return 1;
    }
    bool ok = Write(folder, "Design.gif", DrawTransmitter(3, Finish::Plain), 24);
    for (int n = 1; n <= 4; ++n)
        ok = Write(folder, QString("Tunor%1chrome.gif").arg(n), DrawTransmitter(n, Finish::Chrome), 24) && ok;
    ok = Write(folder, "Time.gif", DrawTime(), 24) && ok;
    ok = Write(folder, "Buzzer.gif", DrawBuzzer(), 24) && ok;
    return ok ? 0 : 1;
}
