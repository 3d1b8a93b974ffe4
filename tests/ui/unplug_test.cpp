// A USB relay board or a GPIO chip unplugged while the program runs: the
// program notices when the board's node hangs up or the kernel announces the
// chip's removal, without waiting for a click, and reports error 68 naming
// the device through its error boundary, once.

#include <QtTest>

#include <string>
#include <vector>

#include "ports/port_request.h"
#include "ports/system_port.h"
#include "tests/support/devices/fake_gpio.h"
#include "tests/support/devices/fake_hidraw.h"
#include "tests/support/temp_tree.h"
#include "tests/ui/test_support.h"

namespace ostrel::testing {

class UnplugTest : public QObject {
    Q_OBJECT

private slots:
    void anUnpluggedBoardIsReportedWhenItGoes() {
        ScratchCurrentDir dir;
        QVERIFY(dir.isValid());
        WriteSettingsFile(ConfigFile().Mode(0, 1));
        TempTree tree;
        tree.File("dev/hidraw0", "", 0600);
        tree.File("sys/class/hidraw/hidraw0/device/uevent",
                  "HID_ID=0003:000016C0:000005DF\nHID_NAME=www.dcttech.com USBRelay2\n");
        FakeHidraw hid;
        FakeDevice& board = hid.Add(tree.Path("dev/hidraw0"),
                                    {.name = "www.dcttech.com USBRelay2", .serial = "QAAMZ"});
        Program program(ProgramOptions{}, [&] {
            return std::make_unique<SystemPort>(
                PortRequest{PortRequest::Kind::UsbRelay, {}, "QAAMZ"},
                DeviceOptions{&hid, tree.root()});
        });
        std::vector<RuntimeError> reported;
        program.errorBoundary().setHandler(
            [&](const RuntimeError& error) { reported.push_back(error); });
        QVERIFY(program.Start());
        QTRY_COMPARE(program.core().portDescription(),
                     std::string("USB relay board QAAMZ (2 relays)"));
        program.core().Click(0, ActionSource::Mouse);
        QCOMPARE(board.relays, 0x01);
        WaitForQueuedEvents();
        QVERIFY(reported.empty());  // a connected board raises nothing

        const std::size_t calls = board.calls.size();
        hid.Unplug(tree.Path("dev/hidraw0"));
        QTRY_COMPARE(reported.size(), std::size_t{1});
        QCOMPARE(reported[0].code(), ErrorCode::DeviceUnavailable);
        QVERIFY2(reported[0].detail().find("USB relay board QAAMZ") != std::string::npos &&
                     reported[0].detail().find("was unplugged") != std::string::npos,
                 reported[0].detail().c_str());
        QCOMPARE(board.calls.size(), calls);  // noticed from the node, not by a port call
        QTest::qWait(50);
        WaitForQueuedEvents();
        QCOMPARE(reported.size(), std::size_t{1});  // the readable node is not reported again
    }

    void aChipThatGoesIsReportedWhenTheKernelSaysSo() {
        ScratchCurrentDir dir;
        QVERIFY(dir.isValid());
        WriteSettingsFile(ConfigFile().Mode(0, 1));
        TempTree tree;
        tree.File("dev/gpiochip0", "", 0600);
        FakeGpio gpio;
        FakeChip& chip = gpio.Add(tree.Path("dev/gpiochip0"));
        AddCharDeviceEntry(tree.root(), chip.major, chip.minor, "gpio");
        Program program(ProgramOptions{}, [&] {
            return std::make_unique<SystemPort>(
                PortRequest{PortRequest::Kind::Gpio, "gpiochip0", {}},
                DeviceOptions{&gpio, tree.root()});
        });
        std::vector<RuntimeError> reported;
        program.errorBoundary().setHandler(
            [&](const RuntimeError& error) { reported.push_back(error); });
        QVERIFY(program.Start());
        QTRY_COMPARE(program.core().portDescription(),
                     std::string("GPIO chip gpiochip0 (cp2112_gpio) lines 0-7"));
        program.core().Click(0, ActionSource::Mouse);
        QCOMPARE(chip.levels(), 0x01);
        // Other devices coming and going wake the watch but raise nothing.
        gpio.Announce("add@/devices/pci0000:00/usb1/1-1", {"ACTION=add"});
        QTest::qWait(50);
        WaitForQueuedEvents();
        QVERIFY(reported.empty());

        const std::size_t calls = chip.calls.size();
        gpio.Unplug(tree.Path("dev/gpiochip0"));
        QTRY_COMPARE(reported.size(), std::size_t{1});
        QCOMPARE(reported[0].code(), ErrorCode::DeviceUnavailable);
        QVERIFY2(
            reported[0].detail().find("GPIO chip gpiochip0 (cp2112_gpio)") != std::string::npos &&
                reported[0].detail().find("has gone") != std::string::npos,
            reported[0].detail().c_str());
        QCOMPARE(chip.calls.size(), calls);  // noticed from the announcement, not by a port call
        QTest::qWait(50);
        WaitForQueuedEvents();
        QCOMPARE(reported.size(), std::size_t{1});
    }
};

}  // namespace ostrel::testing

QTEST_MAIN(ostrel::testing::UnplugTest)
#include "unplug_test.moc"
