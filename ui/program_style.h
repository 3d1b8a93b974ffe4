#pragma once
// The windows' style: the platform's own (or the one asked for with -style),
// except that the extension arrow of a menu bar or tool bar, shown only when
// its items do not fit, is made when it is first drawn or measured. A menu bar
// asks for that arrow as it is made, and making it reads the style's image
// files, which loads every image format plugin: a good part of a launch, for a
// picture the main window never shows.

#include <QProxyStyle>

namespace ostrel {

class ProgramStyle final : public QProxyStyle {
    Q_OBJECT

public:
    // Over `base` (taken over), or over the platform's style when null.
    explicit ProgramStyle(QStyle* base = nullptr);

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

// Makes a ProgramStyle the application's style, unless it is already; before
// the first window, so that no widget is polished twice.
void UseProgramStyle();

}  // namespace ostrel
