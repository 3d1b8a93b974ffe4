#include "ui/mode_look.h"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QPixmapCache>
#include <QResource>
#include <QSize>
#include <QString>

#include <bit>
#include <cctype>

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

QImage GreymapImage(const uchar* data, qint64 size) {
    // "P5", the width, the height and the largest value (255), each after
    // white space and comment lines, then one white space character and a
    // byte for each pixel, row by row.
    qint64 at = 0;
    auto space = [&] { return at < size && std::isspace(data[at]) != 0; };
    auto number = [&]() -> int {
        for (;;) {
            if (space()) {
                ++at;
            } else if (at < size && data[at] == '#') {
                while (at < size && data[at] != '\n')
                    ++at;
            } else {
                break;
            }
        }
        int value = 0;
        const qint64 first = at;
        while (at < size && at - first < 5 && data[at] >= '0' && data[at] <= '9')
            value = value * 10 + (data[at++] - '0');
        return at > first && space() ? value : 0;
    };
    if (size < 2 || data[0] != 'P' || data[1] != '5')
        return {};
    at = 2;
    const int width = number();
    const int height = number();
    const int maximum = number();
    ++at;  // the white space character before the pixels
    if (width == 0 || height == 0 || maximum != 255 || size - at < qint64{width} * height)
        return {};
    return QImage(data + at, width, height, width, QImage::Format_Grayscale8);
}

QImage GreyPicture(const QString& path) {
    const QResource resource(path);
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression)
        return {};
    return GreymapImage(resource.data(), resource.size());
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
    // Every start-up paints the pictures again: make each one only once.
    const qreal ratio = qApp->devicePixelRatio();
    // The ratio by its bits: exact, and no decimal formatting at start-up.
    const QString key =
        QStringLiteral("ostrel-%1@%2").arg(name).arg(std::bit_cast<quint64>(ratio), 0, 16);
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        // The picture, and above a ratio of 1 its @2x one, chosen and scaled
        // for the ratio by the icon as for an icon made from the files.
        QIcon icon;
        icon.addPixmap(
            QPixmap::fromImage(GreyPicture(QStringLiteral(":/ostrel/%1.pgm").arg(name))));
        if (ratio > 1.0) {
            QImage doubled = GreyPicture(QStringLiteral(":/ostrel/%1@2x.pgm").arg(name));
            doubled.setDevicePixelRatio(2.0);
            icon.addPixmap(QPixmap::fromImage(doubled));
        }
        picture = icon.pixmap(size, ratio);
        QPixmapCache::insert(key, picture);
    }
    return picture;
}

}  // namespace ostrel
