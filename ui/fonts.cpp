#include "ui/fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace ostrel {

namespace {

const QString& SansSerifName() {
    static const QString name = QStringLiteral("MS Sans Serif");
    return name;
}

const QString& ComicName() {
    static const QString name = QStringLiteral("Comic Sans MS");
    return name;
}

// The first of `name` and its substitutes that is installed, as Qt's own
// matching picks it; `name` itself when none is (Qt's fallback then
// applies). Asking for an installed family spares Qt and fontconfig working
// out the fallbacks of a missing one at the first paint.
QString InstalledFamily(const QString& name, const QStringList& installed) {
    QStringList candidates{name};
    candidates += QFont::substitutes(name);
    for (const QString& candidate : candidates) {
        if (installed.contains(candidate, Qt::CaseInsensitive))
            return candidate;
    }
    return name;
}

}  // namespace

ProgramFonts::ProgramFonts() {
    QFont::insertSubstitutions(
        SansSerifName(),
        {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
         QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    QFont::insertSubstitutions(ComicName(),
                               {QStringLiteral("Comic Neue"), QStringLiteral("Comic Relief"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    const QStringList installed = QFontDatabase::families();
    m_sansSerifFamily = InstalledFamily(SansSerifName(), installed);
    m_comicFamily = InstalledFamily(ComicName(), installed);
}

QFont ProgramFonts::SansSerif(qreal pointSize, bool bold, bool italic) const {
    QFont font(m_sansSerifFamily);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

QFont ProgramFonts::Comic(qreal pointSize) const {
    QFont font(m_comicFamily);
    font.setPointSizeF(pointSize);
    font.setBold(true);
    return font;
}

}  // namespace ostrel
