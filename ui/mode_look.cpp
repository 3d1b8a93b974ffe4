#include "ui/mode_look.h"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QPixmapCache>
#include <QSize>
#include <QString>

#include <bit>

namespace ostrel {

namespace {

int ModeIndex(BitMode mode) {
    return static_cast<int>(mode);
}

}  // namespace

QColor ModeColour(BitMode mode) {
    switch (ModeIndex(mode)) {
        case 1:
            return QColor(255, 255, 128);
        case 2:
            return QColor(255, 192, 128);
        case 3:
        case 7:
            return QColor(255, 128, 255);
        case 4:
            return QColor(128, 255, 128);
        case 5:
            return QColor(128, 255, 255);
        case 6:
            return QColor(128, 128, 255);
        default:
            return QApplication::palette().color(QPalette::Button);
    }
}

QPixmap ModePicture(BitMode mode) {
    QString name;
    QSize size;
    const int m = ModeIndex(mode);
    if (m == 1) {
        name = QStringLiteral("switch");
        size = QSize(45, 22);
    } else if (m == 2 || m == 3) {
        name = QStringLiteral("button");
        size = QSize(45, 20);
    } else if (m >= 4 && m <= 7) {
        name = QStringLiteral("selector%1").arg(m - 3);
        size = QSize(45, 27);
    } else {
        return {};
    }
    // Every start-up paints the pictures again: decode each one only once.
    const qreal ratio = qApp->devicePixelRatio();
    // The ratio by its bits: exact, and no decimal formatting at start-up.
    const QString key =
        QStringLiteral("ostrel-%1@%2").arg(name).arg(std::bit_cast<quint64>(ratio), 0, 16);
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        picture = QIcon(QStringLiteral(":/ostrel/%1.png").arg(name)).pixmap(size, ratio);
        QPixmapCache::insert(key, picture);
    }
    return picture;
}

}  // namespace ostrel
