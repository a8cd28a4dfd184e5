/*
 * Paints a round lamp whose fill comes from colore_, repainting only when the number changes. A
 * left-button press followed by a release inside the widget raises Click.
 */
#include "controls/LedControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

LedMedio::LedMedio(QWidget *parent) : QWidget(parent)
{
    // The widget is not opaque: the corners outside the circle are left unpainted, so the parent
    // shows through.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void LedMedio::setColore(int c)
{
    if (c == colore_)
        return;
    colore_ = c;
    update();
}

QSize LedMedio::sizeHint() const
{
    return {20, 20};
}

void LedMedio::paintEvent(QPaintEvent *)
{
    QColor lit;
    // Numbers 2 to 5 pick a lit colour; 1 and any other number leave lit invalid, which the
    // painting below treats as unlit.
    switch (colore_) {
    case 2: lit = QColor(230, 30, 30); break;
    case 3: lit = QColor(40, 210, 60); break;
    case 4: lit = QColor(40, 110, 255); break;
    case 5: lit = QColor(255, 140, 0); break;
    default: lit = QColor(); break; // unlit
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The diameter is the shorter side less 2, centred, so the 1-pixel outline stays inside. For
    // example, a 30x20 widget gets an 18-pixel circle at (6,1).
    const int d = qMin(width(), height()) - 2;
    const QRectF r((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    // The gradient's centre is set up and to the left of the circle's centre, which gives the lamp
    // a highlight.
    QRadialGradient g(r.center() - QPointF(d / 5.0, d / 5.0), d * 0.7);
    if (lit.isValid()) {
        g.setColorAt(0, lit.lighter(170));
        g.setColorAt(1, lit);
    } else {
        g.setColorAt(0, QColor(150, 150, 150));
        g.setColorAt(1, QColor(70, 70, 70));
    }
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(g);
    p.drawEllipse(r);
}

void LedMedio::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        pressed_ = true;
}

void LedMedio::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    // Releasing outside the widget cancels the click.
    if (rect().contains(e->position().toPoint()))
        emit Click();
}

void LedMedio::mouseDoubleClickEvent(QMouseEvent *e)
{
    // The second press of a double-click is not a new click; the release after it is ignored.
    if (e->button() == Qt::LeftButton)
        pressed_ = false;
}
