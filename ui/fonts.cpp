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

// The family each name is drawn in, found once by InstallFontSubstitutions().
QString g_sansSerifFamily;
QString g_comicFamily;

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

QFont FontOf(const QString& resolved, const QString& name) {
    return QFont(resolved.isEmpty() ? name : resolved);
}

}  // namespace

void InstallFontSubstitutions() {
    QFont::insertSubstitutions(
        SansSerifName(),
        {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
         QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    QFont::insertSubstitutions(ComicName(),
                               {QStringLiteral("Comic Neue"), QStringLiteral("Comic Relief"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    const QStringList installed = QFontDatabase::families();
    g_sansSerifFamily = InstalledFamily(SansSerifName(), installed);
    g_comicFamily = InstalledFamily(ComicName(), installed);
}

QFont SansSerifFont(qreal pointSize, bool bold, bool italic) {
    QFont font = FontOf(g_sansSerifFamily, SansSerifName());
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

QFont ComicFont(qreal pointSize) {
    QFont font = FontOf(g_comicFamily, ComicName());
    font.setPointSizeF(pointSize);
    font.setBold(true);
    return font;
}

}  // namespace ostrel
