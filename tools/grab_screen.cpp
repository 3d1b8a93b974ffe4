// Saves a picture of an X window (default: the whole screen) as PNG:
//   ostrel_grab_screen <output.png> [window id]
// Used where no desktop is at hand (Xvfb) to show what the program draws.

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: ostrel_grab_screen <output.png> [window id]\n");
        return 2;
    }
    WId window = 0;
    if (args.size() == 3) {
        bool ok = false;
        window = static_cast<WId>(args[2].toULongLong(&ok, 0));
        if (!ok) {
            std::fprintf(stderr, "not a window id: %s\n", qPrintable(args[2]));
            return 2;
        }
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap picture = screen ? screen->grabWindow(window) : QPixmap();
    if (picture.isNull() || !picture.save(args[1], "PNG")) {
        std::fprintf(stderr, "cannot grab the screen into %s\n", qPrintable(args[1]));
        return 1;
    }
    return 0;
}
