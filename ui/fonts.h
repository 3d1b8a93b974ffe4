#pragma once
// The program's fonts. The windows ask for "MS Sans Serif" and "Comic Sans
// MS"; where those are not installed the closest installed family is used.

#include <QFont>

namespace ostrel {

// Installs the family substitutions (once per process; harmless to repeat).
void InstallFontSubstitutions();

// "MS Sans Serif" at `pointSize`, bold unless told otherwise.
QFont SansSerifFont(qreal pointSize, bool bold = true, bool italic = false);

// "Comic Sans MS" at `pointSize`, bold.
QFont ComicFont(qreal pointSize);

}  // namespace ostrel
