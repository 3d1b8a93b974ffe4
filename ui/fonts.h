#pragma once
// The program's fonts. The windows ask for "MS Sans Serif" and "Comic Sans
// MS"; where those are not installed the closest installed family is used,
// found once, so a font made here names a family that is installed.

#include <QFont>

namespace ostrel {

// Installs the family substitutions and finds the installed family each name
// is drawn in (once per process, before the fonts below are asked for;
// harmless to repeat).
void InstallFontSubstitutions();

// "MS Sans Serif" (its installed family) at `pointSize`, bold unless told
// otherwise.
QFont SansSerifFont(qreal pointSize, bool bold = true, bool italic = false);

// "Comic Sans MS" (its installed family) at `pointSize`, bold.
QFont ComicFont(qreal pointSize);

}  // namespace ostrel
