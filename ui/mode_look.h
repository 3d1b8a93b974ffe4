#pragma once
// How a bit's mode looks under the main window's display styles 2 and 3:
// its picture and its button colour.

#include <QColor>
#include <QImage>
#include <QPixmap>

#include "engine/engine_view.h"

namespace ostrel {

// The button colours of display style 3, by mode; mode 0 (and any mode
// outside 0..7) is the system's button-face colour, mode 7 repeats mode 3.
QColor ModeColour(BitMode mode);

// The picture of a mode as display style 2 shows it: "Switch" for mode 1,
// "Button" for 2 and 3, "Selector" 1..4 for 4..7, none (null) otherwise.
QPixmap ModePicture(BitMode mode);

// The binary greymap (PGM, 8 bits) stored uncompressed in the resources at
// `path`, read in place without an image decoder; null if there is none or
// it is not one.
QImage GreyPicture(const QString& path);

// The image of the binary 8-bit greymap in `data`, which it reads in place:
// the bytes must outlive it. Null if they are not one, or are cut short.
QImage GreymapImage(const uchar* data, qint64 size);

}  // namespace ostrel
