#include "ui/program_style.h"

#include <QApplication>
#include <QIconEngine>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <utility>

namespace ostrel {

namespace {

// An icon that is made by `make` the first time it is drawn, measured or
// asked about, and is that icon from then on.
class DeferredIconEngine final : public QIconEngine {
public:
    explicit DeferredIconEngine(std::function<QIcon()> make) : m_make(std::move(make)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    // Sizes here are in device pixels, as the icon's own engine takes them;
    // at a ratio of 1 the icon passes them on unchanged.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().pixmap(size, 1.0, mode, state);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        // The icon multiplies by the scale again: from a size that was
        // multiplied by it (scale >= 1) this gives that size back exactly.
        const QSize logical(qRound(size.width() / scale), qRound(size.height() / scale));
        return Icon().pixmap(logical, scale, mode, state);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return pixmap(size, mode, state).size();
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Icon().availableSizes(mode, state);
    }

    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override {
        Icon().addPixmap(pixmap, mode, state);
    }

    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode,
                 QIcon::State state) override {
        Icon().addFile(fileName, size, mode, state);
    }

    QString iconName() override { return Icon().name(); }
    bool isNull() override { return Icon().isNull(); }
    QString key() const override { return QStringLiteral("ostrel-deferred"); }

    QIconEngine* clone() const override {
        auto* copy = new DeferredIconEngine(m_make);
        copy->m_icon = m_icon;
        return copy;
    }

private:
    QIcon& Icon() {
        if (m_make) {
            m_icon = m_make();
            m_make = nullptr;
        }
        return m_icon;
    }

    std::function<QIcon()> m_make;  // empty once the icon is made
    QIcon m_icon;
};

}  // namespace

ProgramStyle::ProgramStyle(QStyle* base) : QProxyStyle(base) {}

QIcon ProgramStyle::standardIcon(StandardPixmap which, const QStyleOption* option,
                                 const QWidget* widget) const {
    const bool extension =
        which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton;
    if (!extension || option != nullptr)
        return QProxyStyle::standardIcon(which, option, widget);
    // The base style's own arrow, made later as it would be now (for no
    // widget once the one that asked is gone).
    return QIcon(new DeferredIconEngine(
        [base = QPointer<QStyle>(baseStyle()), which, owner = QPointer<const QWidget>(widget)] {
            return base ? base->standardIcon(which, nullptr, owner.data()) : QIcon();
        }));
}

void UseProgramStyle() {
    // The application owns its style as a child; asking for the style itself
    // would make the platform's first.
    if (qApp->findChild<ProgramStyle*>(QString(), Qt::FindDirectChildrenOnly) == nullptr)
        QApplication::setStyle(new ProgramStyle);
}

}  // namespace ostrel
