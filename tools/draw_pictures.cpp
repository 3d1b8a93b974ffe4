// Draws the mode pictures into binary greymaps (PGM, read by the program
// without a decoder) and the program icon into PNG files, at 1x and @2x.
//
//   draw_pictures <output directory>
//
// The pictures are greyscale schematic symbols, black on white, 45 pixels
// wide: "Switch" (an open lever switch), "Button" (a normally-open push
// button) and "Selector" 1..4 (a three-position selector standing on its
// left contact, with the group number). The icon is 32 x 32 in the sixteen
// standard colours, fully opaque: "OST" in yellow block letters running
// diagonally on blue, with a green-white-red flag in the top-right corner.
// The icon is also drawn for the desktop's icon theme, at 16 to 256 pixels,
// into icons/hicolor/<size>x<size>/apps/org.ostrel.Ostrel.png.
//
// Built on demand only (target ostrel_draw_pictures); the files it writes are
// committed under resources/.

#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr qreal kDot = 6.0;     // contact dot diameter
constexpr qreal kStroke = 2.5;  // bar and blade width

using Drawing = std::function<void(QPainter&)>;

void Dot(QPainter& p, qreal x, qreal y) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(x, y), kDot / 2.0, kDot / 2.0);
}

void Line(QPainter& p, QPointF a, QPointF b, qreal width = kStroke) {
    p.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawLine(a, b);
}

// Two dots joined by a bar: one side of a contact.
void Terminal(QPainter& p, qreal x1, qreal x2, qreal y) {
    Line(p, QPointF(x1, y), QPointF(x2, y));
    Dot(p, x1, y);
    Dot(p, x2, y);
}

void DrawSwitch(QPainter& p) {
    const qreal y = 16.0;
    Terminal(p, 5.0, 16.0, y);
    Terminal(p, 29.0, 40.0, y);
    // The open blade: from the second dot up to the right, ending above the
    // third dot and clear of it.
    Line(p, QPointF(16.0, y), QPointF(29.5, 5.0));
}

void DrawButton(QPainter& p) {
    const qreal y = 15.0;
    Terminal(p, 5.0, 16.0, y);
    Terminal(p, 29.0, 40.0, y);
    // The free bar above the gap, with its push rod.
    Line(p, QPointF(12.0, 7.0), QPointF(33.0, 7.0), 3.0);
    Line(p, QPointF(22.5, 7.0), QPointF(22.5, 1.5), 2.0);
}

void DrawSelector(QPainter& p, int group) {
    const qreal top = 5.0;
    const QPointF left(8.0, top);
    const QPointF pivot(22.5, 18.0);
    Dot(p, left.x(), left.y());
    Dot(p, 22.5, top);
    Dot(p, 37.0, top);
    Dot(p, pivot.x(), pivot.y());
    // The wiper, from the pivot to the left contact, ending in an arrowhead
    // that stops just short of the contact's dot.
    const QPointF along = (left - pivot) / std::hypot(left.x() - pivot.x(), left.y() - pivot.y());
    const QPointF across(-along.y(), along.x());
    const QPointF tip = left - along * 4.0;
    const QPointF back = tip - along * 6.0;
    Line(p, pivot, back + along * 1.0);
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(back + across * 3.2);
    head.lineTo(back - across * 3.2);
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(head);
    // The group number, small in the lower right corner; the two bottom rows
    // stay white because the picture box under a button shows 25 of the 27.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRectF(32.0, 14.0, 12.0, 11.0), Qt::AlignRight | Qt::AlignBottom,
               QString::number(group));
}

QImage Picture(int width, int height, int scale, const Drawing& draw) {
    QImage image(width * scale, height * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(scale, scale);
    draw(p);
    p.end();
    return image.convertToFormat(QImage::Format_Grayscale8);
}

// The sixteen standard colours.
const QList<QRgb> kPalette = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};

// 7 x 9 block letters, '#' = set.
constexpr int kLetterWidth = 7;
constexpr int kLetterHeight = 9;
const char* const kLetterO[] = {".#####.", "##...##", "##...##", "##...##", "##...##",
                                "##...##", "##...##", "##...##", ".#####."};
const char* const kLetterS[] = {".######", "##.....", "##.....", "##.....", ".#####.",
                                ".....##", ".....##", ".....##", "######."};
const char* const kLetterT[] = {"#######", "#######", "..###..", "..###..", "..###..",
                                "..###..", "..###..", "..###..", "..###.."};

void BlockLetter(QPainter& p, const char* const rows[kLetterHeight], int left, int top) {
    // A black shadow one pixel down and right, then the yellow letter.
    for (int pass = 0; pass < 2; ++pass) {
        const QColor colour = pass == 0 ? QColor(0, 0, 0) : QColor(255, 255, 0);
        const int shift = pass == 0 ? 1 : 0;
        for (int y = 0; y < kLetterHeight; ++y) {
            for (int x = 0; x < kLetterWidth; ++x) {
                if (rows[y][x] == '#')
                    p.fillRect(QRectF(left + x + shift, top + y + shift, 1, 1), colour);
            }
        }
    }
}

// The icon's design on its 32 x 32 grid, one unit per pixel of icon.png.
// icons/hicolor/scalable/apps/org.ostrel.Ostrel.svg draws the same shapes.
void DrawIcon(QPainter& p) {
    p.fillRect(QRectF(0, 0, 32, 32), QColor(0, 0, 128));
    p.fillRect(QRectF(0, 0, 32, 1), QColor(0, 0, 255));
    p.fillRect(QRectF(0, 0, 1, 32), QColor(0, 0, 255));
    p.fillRect(QRectF(0, 31, 32, 1), QColor(0, 0, 0));
    p.fillRect(QRectF(31, 0, 1, 32), QColor(0, 0, 0));
    BlockLetter(p, kLetterO, 2, 2);
    BlockLetter(p, kLetterS, 12, 11);
    BlockLetter(p, kLetterT, 22, 21);
    // The flag: green, white, red in vertical stripes, with a black edge.
    p.fillRect(QRectF(19, 2, 12, 9), QColor(0, 0, 0));
    p.fillRect(QRectF(20, 3, 3, 7), QColor(0, 128, 0));
    p.fillRect(QRectF(23, 3, 4, 7), QColor(255, 255, 255));
    p.fillRect(QRectF(27, 3, 3, 7), QColor(255, 0, 0));
}

QImage Icon(int scale) {
    // Drawn on the 32 x 32 grid without smoothing, so that every pixel is one
    // of the sixteen colours; the @2x image doubles each pixel.
    QImage image(32, 32, QImage::Format_RGB32);
    QPainter p(&image);
    DrawIcon(p);
    p.end();
    QImage scaled = scale == 1 ? image : image.scaled(32 * scale, 32 * scale);
    return scaled.convertToFormat(QImage::Format_Indexed8, kPalette, Qt::ThresholdDither);
}

// The icon for the desktop's icon theme at `size` pixels. Whole multiples of
// the grid keep the pixels sharp; the smaller and odd sizes are drawn smooth
// from the same shapes, since a halved block letter would lose its strokes.
QImage ThemeIcon(int size) {
    if (size % 32 == 0)
        return Icon(1).convertToFormat(QImage::Format_RGB32).scaled(size, size);
    QImage image(size, size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    DrawIcon(p);
    p.end();
    return image;
}

// In the format the file name's suffix names.
bool Save(const QImage& image, const QString& path) {
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s (%dx%d)\n", qPrintable(path), image.width(), image.height());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: draw_pictures <output directory>\n");
        return 2;
    }
    const QDir out(args[1]);

    struct Item {
        QString name;
        int width;
        int height;
        Drawing draw;
    };
    std::vector<Item> items = {
        {QStringLiteral("switch"), 45, 22, DrawSwitch},
        {QStringLiteral("button"), 45, 20, DrawButton},
    };
    for (int group = 1; group <= 4; ++group) {
        items.push_back({QStringLiteral("selector%1").arg(group), 45, 27,
                         [group](QPainter& p) { DrawSelector(p, group); }});
    }

    bool ok = true;
    for (const Item& item : items) {
        for (int scale : {1, 2}) {
            const QString suffix = scale == 1 ? QString() : QStringLiteral("@2x");
            ok &= Save(Picture(item.width, item.height, scale, item.draw),
                       out.filePath(item.name + suffix + QStringLiteral(".pgm")));
        }
    }
    ok &= Save(Icon(1), out.filePath(QStringLiteral("icon.png")));
    ok &= Save(Icon(2), out.filePath(QStringLiteral("icon@2x.png")));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("icons/hicolor/%1x%1/apps").arg(size);
        ok &= out.mkpath(folder);
        ok &=
            Save(ThemeIcon(size), out.filePath(folder + QStringLiteral("/org.ostrel.Ostrel.png")));
    }
    return ok ? 0 : 1;
}
