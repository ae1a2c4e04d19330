// Window geometry is designed in twips (1/1440 inch). A pixel is as many twips as the screen's
// logical resolution makes it: 15 at 96 dpi, fewer where the desktop enlarges its text, so the
// windows and their controls grow with the text they hold.
#pragma once

#include <QRect>
#include <cmath>

// Twips per pixel of the primary screen's logical resolution; 15 without a screen.
double TwipsPerPixel();

inline int Tw(double twips) { return static_cast<int>(std::lround(twips / TwipsPerPixel())); }
inline double ToTwips(int pixels) { return pixels * TwipsPerPixel(); }
inline QRect TwRect(double left, double top, double width, double height) {
    return QRect(Tw(left), Tw(top), Tw(width), Tw(height));
}
