// Record navigation and display of the main window. The routines themselves are declared
// in records/Records.h; this header adds what the display computes on its own.
#pragma once

#include <QSizeF>

#include "records/Records.h"

// The preview box a photo is fitted into, in twips.
inline constexpr double kPreviewWidthTwips = 1300.0;
inline constexpr double kPreviewHeightTwips = 1092.0;

// The preview size (twips) of a picture of the given natural size (twips): enlarged or
// reduced with its aspect ratio kept until one side equals that side of the preview box.
QSizeF FitPhotoTwips(const QSizeF& natural);
