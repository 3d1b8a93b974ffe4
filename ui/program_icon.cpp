#include "ui/program_icon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <array>
#include <memory>

namespace ostrel {

namespace {

constexpr std::array kSizes{16, 22, 24, 32, 48, 64, 128, 256};

QString PictureName(int size) {
    return QStringLiteral(":/ostrel/icons/hicolor/%1x%1/apps/org.ostrel.Ostrel.png").arg(size);
}

// The built-in pictures, decoded on first use and shared by every copy of the
// icon.
class BuiltInIconEngine final : public QIconEngine {
public:
    BuiltInIconEngine() : m_decoded(std::make_shared<std::array<QPixmap, kSizes.size()>>()) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        const QSize fitted = actualSize(size, mode, QIcon::Off);
        if (fitted.isEmpty())
            return {};
        QPixmap picture = Picture(NearestIndex(size));
        if (picture.size() != fitted)
            picture = picture.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (mode != QIcon::Normal && qApp != nullptr) {
            // Disabled, active and selected looks as the style draws them for
            // any other icon.
            QStyleOption option;
            option.palette = QApplication::palette();
            picture = QApplication::style()->generatedIconPixmap(mode, picture, &option);
        }
        return picture;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const qreal ratio = painter->device()->devicePixelRatio();
        QPixmap picture = pixmap(rect.size() * ratio, mode, state);
        picture.setDevicePixelRatio(ratio);
        QRect target(QPoint(0, 0), picture.deviceIndependentSize().toSize());
        target.moveCenter(rect.center());
        painter->drawPixmap(target, picture);
    }

    // The size given back for `size`: the nearest picture, never larger than
    // asked.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        if (size.isEmpty())
            return {};
        const int side = std::min({size.width(), size.height(), kSizes[NearestIndex(size)]});
        return QSize(side, side);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const int side : kSizes)
            sizes << QSize(side, side);
        return sizes;
    }

    QIconEngine* clone() const override { return new BuiltInIconEngine(*this); }

    QString key() const override { return QStringLiteral("ostrel-built-in"); }

private:
    // The smallest picture at least as large as `size`, else the largest.
    static std::size_t NearestIndex(const QSize& size) {
        const int wanted = std::max(size.width(), size.height());
        std::size_t i = 0;
        while (i + 1 < kSizes.size() && kSizes[i] < wanted)
            ++i;
        return i;
    }

    QPixmap Picture(std::size_t i) {
        QPixmap& picture = (*m_decoded)[i];
        if (picture.isNull())
            picture = QPixmap(PictureName(kSizes[i]));
        return picture;
    }

    std::shared_ptr<std::array<QPixmap, kSizes.size()>> m_decoded;
};

}  // namespace

QIcon ProgramIcon() {
    return QIcon::fromTheme(QStringLiteral("org.ostrel.Ostrel"), QIcon(new BuiltInIconEngine));
}

}  // namespace ostrel
