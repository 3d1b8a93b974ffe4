#pragma once
// The program's fonts. The windows ask for "MS Sans Serif" and "Comic Sans
// MS"; where those are not installed the closest installed family is used,
// found once by the program, which holds the result and hands it to each
// window, so a font made here names a family that is installed.

#include <QFont>
#include <QString>

namespace ostrel {

class ProgramFonts {
public:
    // Installs the family substitutions (for the whole application) and finds
    // the installed family each name is drawn in. Needs the QGuiApplication.
    ProgramFonts();

    // "MS Sans Serif" (its installed family) at `pointSize`, bold unless told
    // otherwise.
    QFont SansSerif(qreal pointSize, bool bold = true, bool italic = false) const;

    // "Comic Sans MS" (its installed family) at `pointSize`, bold.
    QFont Comic(qreal pointSize) const;

private:
    QString m_sansSerifFamily;
    QString m_comicFamily;
};

}  // namespace ostrel
