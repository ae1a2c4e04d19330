/*
 * Derives the scale between twips and pixels from the primary screen's vertical logical
 * resolution, anew at each call: 120 dpi gives 1440 / 120 = 12.
 */
#include "shell/Twips.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

constexpr double kTwipsPerInch = 1440.0;
constexpr double kTwipsPerPixelAt96 = 15.0;

}  // namespace

double TwipsPerPixel() {
    // The cast yields null before a QGuiApplication exists, so no screen is asked for then.
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    const double dpi = screen ? screen->logicalDotsPerInchY() : 0.0;
    return dpi > 0 ? kTwipsPerInch / dpi : kTwipsPerPixelAt96;
}
