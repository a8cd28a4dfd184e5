#pragma once

#include <cmath>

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
