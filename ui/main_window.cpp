#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QWindow>

#include <utility>

#include "engine/program_control.h"
#include "ui/bit_button.h"
#include "ui/error_boundary.h"
#include "ui/fonts.h"
#include "ui/indicator_light.h"
#include "ui/look.h"
#include "ui/mode_look.h"
#include "ui/program_actions.h"
#include "ui/program_windows.h"

namespace ostrel {

namespace {

constexpr int kClientWidth = 5130;
constexpr int kClientHeight = 1290;
constexpr int kVisibleBits = 6;
constexpr qreal kControlPointSize = 8.25;
constexpr int kLabelWidth = 735;  // twips
// The width a mode name may take in its label: a pixel kept free at each
// side, so that no glyph touches the edge at any device pixel ratio.
constexpr qreal kModeNameWidth = Px(kLabelWidth) - 2;

int ColumnLeft(int bit) {
    // Bits 6 and 7 have no column of their own: they lie over columns 0 to 2.
    return bit < kVisibleBits ? 120 + 840 * bit : 120 + 420 + 840 * (bit - kVisibleBits);
}

// Where each of a bit's controls stands in the bit's column, in twips from
// the column's left edge; its objectName is the name and the bit's number.
struct ColumnPlace {
    const char* name;
    int left;
    int top;
    int width;
    int height;
};
constexpr ColumnPlace kIndicatorPlace{"shLED", 240, 120, 255, 135};
constexpr ColumnPlace kButtonPlace{"cmdBit", 0, 360, 735, 375};
constexpr ColumnPlace kCaptionPlace{"lbl", 0, 840, kLabelWidth, 255};
constexpr ColumnPlace kPicturePlace{"pct", 0, 840, 700, 375};

// Names `widget` for bit `bit`, places it in the bit's column and gives it
// the bit's number as its "index" property.
template <class Widget>
Widget* Placed(Widget* widget, const ColumnPlace& place, int bit) {
    widget->setObjectName(QLatin1String(place.name) + QString::number(bit));
    widget->setGeometry(Px(ColumnLeft(bit) + place.left), Px(place.top), Px(place.width),
                        Px(place.height));
    widget->setProperty("index", bit);
    return widget;
}

QString Literal(const std::string& text) {
    // Captions are shown as they are: an '&' is a character, not an access key.
    return QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

MainWindow::MainWindow(ProgramControl& control, ProgramActions& program, ErrorBoundary& boundary,
                       const ProgramWindows& windows, const ProgramFonts& fonts, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                              Qt::MSWindowsFixedSizeDialogHint),
      m_control(control),
      m_program(program),
      m_boundary(boundary),
      m_windows(windows) {
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(QString::fromLatin1(kMainTitle));
    BuildControls(fonts);
    BuildMenus();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    m_focusConnection = connect(qApp, &QGuiApplication::focusWindowChanged, this,
                                &MainWindow::OnFocusWindowChanged);
    m_indicatorHold.setSingleShot(true);
    m_indicatorHold.setTimerType(Qt::PreciseTimer);
    m_indicatorHold.setInterval(1);
    connect(&m_indicatorHold, &QTimer::timeout, this,
            [this] { ShowIndicators(m_control.indicators()); });
}

MainWindow::~MainWindow() {
    // The base destructors still move the focus; this window must not hear it.
    disconnect(m_focusConnection);
}

void MainWindow::BuildControls(const ProgramFonts& fonts) {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(Px(kClientWidth), Px(kClientHeight));
    SetBackground(client, kWindowColour);
    client->setFont(fonts.SansSerif(12.0));
    setCentralWidget(client);

    const QFont controlFont = fonts.SansSerif(kControlPointSize);
    for (int i = 0; i < int{kBitCount}; ++i) {
        const auto k = static_cast<std::size_t>(i);

        IndicatorLight* light = Placed(new IndicatorLight(client), kIndicatorPlace, i);
        light->setAccessibleName(QStringLiteral("Line ") + QString::number(i));

        BitButton* button = Placed(new BitButton(client), kButtonPlace, i);
        button->setFont(controlFont);
        button->setText(QStringLiteral("None"));
        button->setBackColour(QApplication::palette().color(QPalette::Button));

        QLabel* label = Placed(new QLabel(client), kCaptionPlace, i);
        label->setFont(controlFont);
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        label->hide();

        QLabel* picture = Placed(new QLabel(client), kPicturePlace, i);
        picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        picture->setFrameShape(QFrame::NoFrame);
        picture->setBackgroundRole(QPalette::Base);  // the system window colour
        picture->setAutoFillBackground(true);
        picture->hide();

        shLED[k] = light;
        cmdBit[k] = button;
        lbl[k] = label;
        pct[k] = picture;
        ConnectBitButton(*button, i);
    }
    for (std::size_t i = 0; i + 1 < kBitCount; ++i)
        setTabOrder(cmdBit[i], cmdBit[i + 1]);
    for (std::size_t i = kVisibleBits; i < kBitCount; ++i) {
        cmdBit[i]->hide();
        shLED[i]->hide();
    }
    cmdBit[0]->setFocus();
}

void MainWindow::ConnectBitButton(BitButton& button, Bit bit) {
    // Only a mouse button presses and releases a bit; a click also comes from the keyboard.
    connect(&button, &BitButton::bitPressed, this, [this, bit] {
        if (!ActivateOnPress())
            return;
        Guarded([&] { m_control.Press(bit, ActionSource::Mouse); });
    });
    connect(&button, &BitButton::bitReleased, this,
            [this, bit] { Guarded([&] { m_control.Release(bit, ActionSource::Mouse); }); });
    connect(&button, &QPushButton::clicked, this,
            [this, bit, &button] { Guarded([&] { m_control.Click(bit, button.clickSource()); }); });
}

void MainWindow::BuildMenus() {
    QMenuBar* bar = menuBar();
    mFile = bar->addMenu(QStringLiteral("File"));
    mFile->setObjectName(QStringLiteral("mFile"));
    mSetUp = mFile->addAction(QStringLiteral("SetUp"));
    mSetUp->setObjectName(QStringLiteral("mSetUp"));
    mExit = mFile->addAction(QStringLiteral("Exit"));
    mExit->setObjectName(QStringLiteral("mExit"));

    xInfo = bar->addMenu(QStringLiteral("?"));
    xInfo->setObjectName(QStringLiteral("xInfo"));
    xHelp = xInfo->addAction(QStringLiteral("Help"));
    xHelp->setObjectName(QStringLiteral("xHelp"));
    xAbout = xInfo->addAction(QStringLiteral("About"));
    xAbout->setObjectName(QStringLiteral("xAbout"));

    connect(mSetUp, &QAction::triggered, this,
            [this] { m_boundary.Run([&] { m_program.OpenSetUp(); }); });
    // Exit ends the program at once: no close event, the port is not let go of
    // first, and the lines keep their levels.
    connect(mExit, &QAction::triggered, this, [] { QCoreApplication::exit(0); });
    connect(xHelp, &QAction::triggered, this,
            [this] { m_boundary.Run([&] { m_program.OpenHelp(); }); });
    connect(xAbout, &QAction::triggered, this,
            [this] { m_boundary.Run([&] { m_program.OpenAbout(); }); });
}

void MainWindow::ShowPort(const std::string& port) {
    QString title = QString::fromLatin1(kMainTitle);
    if (!port.empty())
        title += QStringLiteral(" - ") + QString::fromStdString(port);
    setWindowTitle(title);
}

void MainWindow::OnFocusWindowChanged(QWindow* window) {
    if (window == nullptr) {
        // The program lost the focus to another application: nothing changes
        // hands inside the program, but a held button must not stay held.
        ReleaseHeldBits();
        return;
    }
    QWidget* top = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowHandle() == window) {
            top = w;
            break;
        }
    }
    if (top == this) {
        // Becoming the active window coming from another of the program's
        // windows (or for the first time) is Main's activation.
        const bool returning = m_lastActive != this;
        m_lastActive = this;
        if (returning)
            Guarded([&] { m_program.StartUp(); });
        return;
    }
    ReleaseHeldBits();
    if (top != nullptr && m_windows.IsSecondaryWindow(top))
        m_lastActive = top;
}

bool MainWindow::ActivateOnPress() {
    // A press that activates Main (the first time, or back from the setup or
    // about window): the activation's start-up comes first, then the press, whether
    // the window system reports the activation before the press, after it
    // (as X does when the click itself activates the window) or not at all.
    if (m_lastActive == this)
        return true;
    m_lastActive = this;
    activateWindow();
    return Guarded([&] { m_program.StartUp(); });
}

bool MainWindow::Guarded(const std::function<void()>& body) {
    if (m_boundary.Run(body))
        return true;
    // The program is ending: nothing that is held may reach the port any more,
    // neither later in this event nor through the release of a held button.
    for (BitButton* button : cmdBit)
        button->ForgetHeldButtons();
    return false;
}

void MainWindow::ReleaseHeldBits() {
    // A Space that is down ends too, without its click.
    for (BitButton* button : cmdBit)
        button->ReleaseHeldButtons();
    // The window's own holds only: what another control holds stays held.
    Guarded([&] {
        m_control.ReleaseHolds(ActionSource::Mouse);
        m_control.ReleaseHolds(ActionSource::Keyboard);
    });
}

bool MainWindow::event(QEvent* event) {
    // A modal box over Main (a message, an error) takes the mouse and the
    // keyboard from it, with or without a window manager: a held bit ends
    // here, as when Main loses the activation.
    if (event->type() == QEvent::WindowBlocked)
        ReleaseHeldBits();
    return QMainWindow::event(event);
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        ReleaseHeldBits();
    QMainWindow::changeEvent(event);
}

void MainWindow::hideEvent(QHideEvent* event) {
    ReleaseHeldBits();
    QMainWindow::hideEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    Unload();
    event->accept();
}

void MainWindow::Unload() {
    // A held bit is released while the port is still there, then the port is
    // let go of; the lines keep their levels.
    ReleaseHeldBits();
    m_program.LetGoOfPort();
}

void MainWindow::ApplyBit(Bit bit, const BitLook& look) {
    const std::size_t i = bit.index();
    BitButton* button = cmdBit.at(i);
    button->setText(Literal(look.caption));
    button->setBackColour(ModeColour(BitMode::ModeNone));
    pct[i]->hide();
    lbl[i]->hide();
    switch (look.style) {
        case DisplayStyle::StyleModeNames: {
            // The label keeps its box and its 8.25 bold: a name too wide for
            // it ends in an ellipsis, and the whole name is its tooltip and
            // accessible description.
            const QString name = QString::fromStdString(look.modeName);
            const QString shown = QFontMetricsF(lbl[i]->font(), lbl[i])
                                      .elidedText(name, Qt::ElideRight, kModeNameWidth);
            const QString whole = shown == name ? QString() : name;
            lbl[i]->setText(shown);
            lbl[i]->setToolTip(whole);
            lbl[i]->setAccessibleDescription(whole);
            lbl[i]->show();
            break;
        }
        case DisplayStyle::StylePictures:
            pct[i]->setPixmap(ModePicture(look.mode));
            pct[i]->show();
            break;
        case DisplayStyle::StyleColours:
            button->setBackColour(ModeColour(look.mode));
            break;
        default:
            break;
    }
}

void MainWindow::HideBits6And7() {
    pct[6]->hide();
    lbl[6]->hide();
    pct[7]->hide();
    lbl[7]->hide();
    cmdBit[6]->hide();
    cmdBit[7]->hide();
    shLED[6]->hide();
    shLED[7]->hide();
}

void MainWindow::HoldIndicators() {
    if (!m_indicatorHold.isActive())
        m_indicatorHold.start();
}

void MainWindow::ShowIndicators(const std::array<std::int16_t, kBitCount>& bitState) {
    if (m_indicatorHold.isActive())
        return;  // shown as the hold ends
    for (std::size_t i = 0; i < bitState.size(); ++i)
        shLED[i]->setOn(bitState[i] == 1);
}

}  // namespace ostrel
