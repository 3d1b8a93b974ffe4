// The service's owner object on a recording port: what its end releases (the
// bits held by a press, whoever pressed them, and nothing else), and that its
// reload is the start-up again on the settings as they are now.

#include <QtTest>

#include <string>
#include <vector>

#include "service/service.h"
#include "tests/support/config_file.h"
#include "tests/support/recording_port.h"
#include "tests/support/temp_dir.h"

namespace ostrel::testing {

class ServiceOwnerTest : public QObject {
    Q_OBJECT

private:
    TempDir m_dir;
    std::string m_settings = m_dir.File("ostrel.cfg");
    Timeline m_timeline;
    std::unique_ptr<FakeHardware> m_hw;

    // Toggle, momentary, latched, switch group 1 (bits 3, 4), none, group 2.
    void WriteSettings(const std::array<int, kBitCount>& modes = {1, 2, 3, 4, 4, 0, 5, 5}) {
        ConfigFile().Modes(modes).WriteTo(m_settings);
    }

    std::unique_ptr<Service> MakeService() {
        ProgramOptions options;
        options.settingsPath = m_settings;
        return std::make_unique<Service>(std::move(options), [this] { return m_hw->MakePort(); });
    }

private slots:
    void init() {
        WriteSettings();
        m_timeline.clear();
        m_hw = std::make_unique<FakeHardware>(m_timeline);
    }

    void endReleasesTheHeldBitsAndKeepsTheOtherLines() {
        auto service = MakeService();
        service->core().StartUp();
        service->core().Click(Bit(0), ActionSource::Bus);
        service->core().Press(Bit(1), ActionSource::Bus);
        service->core().Press(Bit(2), ActionSource::Bus);
        QCOMPARE(m_hw->reg, std::uint8_t{0b0100'1111});
        m_timeline.clear();

        service->End();
        // The momentary and the latched bit go low, each read back; then the
        // port is let go of. The toggled line and the groups keep their levels.
        QCOMPARE(m_timeline, (Timeline{"clear 1", "read", "clear 2", "read", "delete 1"}));
        QCOMPARE(m_hw->reg, std::uint8_t{0b0100'1001});
    }

    void aBitReleasedOrStartedAgainIsNotReleasedAtTheEnd() {
        auto service = MakeService();
        service->core().StartUp();
        service->core().Press(Bit(2), ActionSource::Bus);
        service->core().Release(Bit(2), ActionSource::Bus);
        service->core().Press(Bit(1), ActionSource::Bus);
        service->Reload();  // the start-up drives every line low again
        service->core().Click(Bit(0), ActionSource::Bus);
        m_timeline.clear();

        service->End();
        QCOMPARE(m_timeline, (Timeline{"delete 2"}));
        QCOMPARE(m_hw->reg, std::uint8_t{0b0100'1001});
    }

    // The control interface's Activate() has no window to bring forward in
    // the service: it says so (the caller is told NotSupported) and changes
    // nothing.
    void bringToFrontIsRefusedWithoutAWindow() {
        auto service = MakeService();
        service->core().StartUp();
        m_timeline.clear();
        QVERIFY(!service->core().BringToFront());
        QCOMPARE(m_timeline, Timeline{});
    }

    void reloadRunsTheStartUpOnTheSettingsAsTheyAreNow() {
        auto service = MakeService();
        QSignalSpy changed(&service->core(), &ProgramCore::outputsChanged);
        service->core().StartUp();
        QCOMPARE(service->core().engine().bitMode(Bit(0)), BitMode::ModeToggle);
        m_hw->reg = 0xff;  // changed from outside meanwhile

        WriteSettings({4, 2, 3, 1, 4, 0, 5, 5});
        service->Reload();
        QCOMPARE(service->core().engine().bitMode(Bit(0)), BitMode::ModeSwitch1);
        QCOMPARE(service->core().engine().bitMode(Bit(3)), BitMode::ModeToggle);
        QCOMPARE(m_hw->reg, std::uint8_t{0b0100'0001});
        QCOMPARE(changed.count(), 2);
        QCOMPARE(m_hw->instancesMade, 2);
        QVERIFY(!m_hw->twoAliveAtOnce);
    }
};

}  // namespace ostrel::testing

QTEST_GUILESS_MAIN(ostrel::testing::ServiceOwnerTest)
#include "service_owner_test.moc"
