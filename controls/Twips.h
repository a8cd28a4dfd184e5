#pragma once

#include <cmath>

class QWidget;

// Positions and sizes of the windows are laid out in twips: 15 twips per pixel
// (1440 twips per inch at 96 dpi).
constexpr double kTwipsPerPixel = 15.0;

inline int TwipsToPx(double twips)
{
    return static_cast<int>(std::lround(twips / kTwipsPerPixel));
}

inline double PxToTwips(double px)
{
    return px * kTwipsPerPixel;
}

// Places a control by its design position in twips: left and top within its parent, width and
// height; each is rounded to the nearest pixel on its own.
void PlaceTwips(QWidget *w, double left, double top, double width, double height);
