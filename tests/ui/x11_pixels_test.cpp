// Where the program starts, Qt's X11 platform is told to send the window's
// pixels in its requests, for as long as the application connects to the
// display, and the environment is left as it was found.

#include <QtTest>

#include <optional>

#include "app/x11_pixels.h"

namespace ostrel::testing {

namespace {

constexpr char kSwitch[] = "QT_XCB_NO_MITSHM";

// The switch's value, or no value when it is not set.
std::optional<QByteArray> Switch() {
    if (!qEnvironmentVariableIsSet(kSwitch))
        return std::nullopt;
    return qgetenv(kSwitch);
}

void SetSwitch(const std::optional<QByteArray>& value) {
    if (value)
        qputenv(kSwitch, *value);
    else
        qunsetenv(kSwitch);
}

}  // namespace

class X11PixelsTest : public QObject {
    Q_OBJECT

private slots:
    void theSwitchIsSetWhileItLivesAndLeftAsFound_data() {
        QTest::addColumn<std::optional<QByteArray>>("before");
        QTest::addColumn<std::optional<QByteArray>>("during");
        QTest::addColumn<std::optional<QByteArray>>("after");
        QTest::newRow("not set: set while it lives, taken away after")
            << std::optional<QByteArray>() << std::optional<QByteArray>("1")
            << std::optional<QByteArray>();
        QTest::newRow("the user's shared memory (0) is kept")
            << std::optional<QByteArray>("0") << std::optional<QByteArray>("0")
            << std::optional<QByteArray>("0");
        QTest::newRow("the user's own 1 stays after")
            << std::optional<QByteArray>("1") << std::optional<QByteArray>("1")
            << std::optional<QByteArray>("1");
        QTest::newRow("an empty value is the user's too")
            << std::optional<QByteArray>("") << std::optional<QByteArray>("")
            << std::optional<QByteArray>("");
    }
    void theSwitchIsSetWhileItLivesAndLeftAsFound() {
        QFETCH(std::optional<QByteArray>, before);
        QFETCH(std::optional<QByteArray>, during);
        QFETCH(std::optional<QByteArray>, after);
        const std::optional<QByteArray> outside = Switch();
        SetSwitch(before);
        std::optional<QByteArray> seen;
        {
            const PixelsInRequests pixels;
            seen = Switch();
        }
        const std::optional<QByteArray> left = Switch();
        SetSwitch(outside);
        QCOMPARE(seen, during);
        QCOMPARE(left, after);
    }
};

}  // namespace ostrel::testing

QTEST_APPLESS_MAIN(ostrel::testing::X11PixelsTest)
#include "x11_pixels_test.moc"
