/*
 * Places a widget by converting each twip coordinate to rounded pixels.
 */
#include "controls/Twips.h"

#include <QWidget>

void PlaceTwips(QWidget *w, double left, double top, double width, double height)
{
    w->setGeometry(TwipsToPx(left), TwipsToPx(top), TwipsToPx(width), TwipsToPx(height));
}
