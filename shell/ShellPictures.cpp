/*
 * Draws the main window's pictures with QPainter at fixed pixel coordinates, each on a canvas of
 * the size listed for its function. The three button pictures start from a transparent canvas. The
 * main picture covers its whole area with a vertical sky gradient and is opaque. Transmitter draws
 * the handset, scaled to whatever rectangle it is given.
 */
#include "shell/ShellPictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

QPixmap Canvas(int w, int h)
{
    // A transparent start, so the button's own face shows around the drawing.
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    return pm;
}

void Transmitter(QPainter &p, const QRectF &r, int buttons)
{
    // A horizontal gradient, dark at both edges and light in the middle.
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0, QColor(70, 70, 80));
    g.setColorAt(0.5, QColor(180, 180, 195));
    g.setColorAt(1, QColor(70, 70, 80));
    p.setBrush(g);
    p.setPen(QPen(QColor(40, 40, 45), 2));
    // The corner radius is a quarter of the width: 37.5 px for a 150 px body.
    p.drawRoundedRect(r, r.width() / 4, r.width() / 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 140, 0));
    // Two lamps, orange on the left and blue on the right, a sixth of the width from the centre
    // and a tenth of the height from the top.
    p.drawEllipse(QPointF(r.center().x() - r.width() / 6, r.top() + r.height() / 10), r.width() / 14, r.width() / 14);
    p.setBrush(QColor(30, 110, 255));
    p.drawEllipse(QPointF(r.center().x() + r.width() / 6, r.top() + r.height() / 10), r.width() / 14, r.width() / 14);
    p.setBrush(QColor(50, 50, 55));
    const double bw = r.width() / 3.2;
    // Buttons fill two columns: i % 2 picks the column a quarter width either side of the centre,
    // i / 2 the row at 30 %, 55 %, 80 % of the height. With the main picture's 150 x 330 body at
    // (70, 90), button 3 has diameter 46.875 and its corner at x 159.06, y 271.5.
    for (int i = 0; i < buttons; ++i) {
        const double x = r.left() + r.width() / 2 + (i % 2 ? 0.25 : -0.25) * r.width() - bw / 2;
        const double y = r.top() + r.height() * (0.3 + 0.25 * (i / 2));
        p.drawEllipse(QRectF(x, y, bw, bw));
    }
}

} // namespace

QPixmap KeyButtonPicture()
{
    QPixmap pm = Canvas(60, 66);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(QColor(20, 90, 170));
    p.drawRoundedRect(QRectF(14, 4, 32, 40), 6, 6);
    p.setBrush(QColor(200, 200, 200));
    // A grey plug below the key body with two yellow contacts.
    p.drawRect(QRectF(22, 44, 16, 16));
    p.setBrush(QColor(255, 200, 0));
    p.drawRect(QRectF(25, 48, 3, 8));
    p.drawRect(QRectF(32, 48, 3, 8));
    p.setBrush(QColor(0, 220, 80));
    p.drawEllipse(QPointF(30, 14), 4, 4);
    return pm;
}

QPixmap ExitButtonPicture()
{
    QPixmap pm = Canvas(58, 66);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 40, 20), 2));
    p.setBrush(QColor(120, 80, 40));
    p.drawRect(QRectF(8, 4, 34, 58));
    QPainterPath door;
    // A door leaf hinged on the frame's left edge; its free edge at x 30 runs down to the canvas
    // bottom at 66.
    door.moveTo(8, 4);
    door.lineTo(30, 10);
    door.lineTo(30, 66);
    door.lineTo(8, 62);
    door.closeSubpath();
    p.setBrush(QColor(190, 130, 70));
    p.drawPath(door);
    p.setBrush(QColor(230, 200, 60));
    p.drawEllipse(QPointF(25, 36), 2.5, 2.5);
    p.setPen(QPen(QColor(200, 20, 20), 4));
    // A red arrow pointing right, whose shaft and both heads meet at (54, 33).
    p.drawLine(QPointF(40, 33), QPointF(54, 33));
    p.drawLine(QPointF(48, 27), QPointF(54, 33));
    p.drawLine(QPointF(48, 39), QPointF(54, 33));
    return pm;
}

QPixmap MpiButtonPicture()
{
    QPixmap pm = Canvas(119, 131);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(50, 50, 50), 2));
    p.setBrush(QColor(235, 235, 225));
    p.drawRoundedRect(QRectF(10, 20, 99, 90), 10, 10);
    p.setBrush(QColor(30, 30, 30));
    p.drawRect(QRectF(30, 45, 59, 36));
    p.setPen(QPen(QColor(180, 180, 180), 3));
    // Six pins 10 px apart, x 36 to 86, above and below the chip body.
    for (int i = 0; i < 6; ++i) {
        p.drawLine(QPointF(36 + i * 10, 45), QPointF(36 + i * 10, 38));
        p.drawLine(QPointF(36 + i * 10, 81), QPointF(36 + i * 10, 88));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 200, 0));
    p.drawEllipse(QPointF(95, 32), 5, 5);
    return pm;
}

QPixmap MainPicture()
{
    QPixmap pm(480, 504);
    QLinearGradient sky(0, 0, 0, 504);
    sky.setColorAt(0, QColor(225, 235, 250));
    sky.setColorAt(1, QColor(170, 190, 220));
    QPainter p(&pm);
    // The gradient covers every pixel, so no transparent fill is needed.
    p.fillRect(pm.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    Transmitter(p, QRectF(70, 90, 150, 330), 4);
    // Receiver with its antenna and the radio waves between them.
    p.setPen(QPen(QColor(40, 40, 40), 3));
    p.setBrush(QColor(240, 240, 235));
    p.drawRoundedRect(QRectF(290, 250, 130, 170), 12, 12);
    p.drawLine(QPointF(400, 250), QPointF(400, 150));
    p.setBrush(QColor(255, 60, 60));
    p.drawEllipse(QPointF(400, 146), 6, 6);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(30, 110, 255), 4));
    for (int i = 1; i <= 3; ++i)
        p.drawArc(QRectF(250 - i * 22, 160 - i * 22, i * 44, i * 44), -45 * 16, 90 * 16);
    return pm;
}
