// Window geometry is designed in twips: 15 twips to a pixel at 96 dpi.
#pragma once

#include <QRect>
#include <cmath>

inline int Tw(double twips) { return static_cast<int>(std::lround(twips / 15.0)); }
inline double ToTwips(int pixels) { return pixels * 15.0; }
inline QRect TwRect(double left, double top, double width, double height) {
    return QRect(Tw(left), Tw(top), Tw(width), Tw(height));
}
