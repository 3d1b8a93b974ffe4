// The simulated port: a data register kept in a file.

#include "ports/simulated/simulated_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "engine/engine.h"
#include "tests/support/config_file.h"
#include "tests/support/env_guard.h"
#include "tests/support/error_from.h"
#include "tests/support/recording_view.h"
#include "tests/support/temp_dir.h"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;

std::uint8_t ByteIn(const std::string& file) {
    const std::string bytes = ReadBytes(file);
    EXPECT_EQ(bytes.size(), 1u) << file;
    return bytes.empty() ? 0 : static_cast<std::uint8_t>(bytes[0]);
}

class SimulatedPortTest : public ::testing::Test {
protected:
    TempDir tmp;
    std::string dir = tmp.File("ostrel");
    std::string file888 = dir + "/port-888";
};

TEST_F(SimulatedPortTest, ChangesOnlyTheLineAskedFor) {
    SimulatedPort port(dir);
    EXPECT_EQ(port.ReadPort(888), 0) << "an absent register reads as 0";

    port.SetBit(888, 0);
    port.SetBit(888, 3);
    port.SetBit(888, 3);  // already high: harmless
    EXPECT_EQ(port.ReadPort(888), 0b1001);
    port.ClearBit(888, 0);
    port.ClearBit(888, 5);  // already low: harmless
    EXPECT_EQ(port.ReadPort(888), 0b1000);
    port.SetBit(888, 7);
    EXPECT_EQ(port.ReadPort(888), 0b1000'1000);
    EXPECT_EQ(ByteIn(file888), 0b1000'1000);
}

TEST_F(SimulatedPortTest, LevelsSurviveTheInstance) {
    {
        SimulatedPort port(dir);
        port.SetBit(888, 2);
        port.SetBit(888, 6);
    }
    EXPECT_EQ(ByteIn(file888), 0b0100'0100) << "destruction leaves the byte as it was";
    SimulatedPort next(dir);
    EXPECT_EQ(next.ReadPort(888), 0b0100'0100);
}

TEST_F(SimulatedPortTest, SeesAChangeMadeFromOutside) {
    SimulatedPort port(dir);
    port.SetBit(888, 0);

    WriteBytes(file888, std::string(1, '\xA0'));
    EXPECT_EQ(port.ReadPort(888), 0xA0) << "each read goes to the file";
    port.SetBit(888, 0);
    EXPECT_EQ(ByteIn(file888), 0xA1) << "a write keeps the lines set from outside";

    WriteBytes(file888, "");
    EXPECT_EQ(port.ReadPort(888), 0) << "an empty register reads as 0";
}

TEST_F(SimulatedPortTest, KeepsOneRegisterPerAddress) {
    SimulatedPort port(dir);
    port.SetBit(888, 1);
    port.SetBit(632, 4);
    port.SetBit(888, 2);

    EXPECT_EQ(port.ReadPort(632), 0b1'0000);
    EXPECT_EQ(port.ReadPort(888), 0b110);
    EXPECT_EQ(ByteIn(dir + "/port-632"), 0b1'0000);
}

// Reads the program name of this process as /proc shows it ("engine_test").
std::string ThisProgram() {
    std::string name = ReadBytes("/proc/self/comm");
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

TEST_F(SimulatedPortTest, ASecondProgramOnTheRegisterIsRefusedNamingTheFirst) {
    std::optional<SimulatedPort> first(std::in_place, dir);
    first->SetBit(888, 2);

    // Another process that comes to the same register: refused, nothing changed.
    int toChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto error = ErrorFrom([&] { SimulatedPort(dir).SetBit(888, 5); });
        const std::string detail = error ? std::to_string(error->number()) + " " + error->detail()
                                         : std::string("no error");
        (void)!::write(toChild[1], detail.data(), detail.size());
        ::_exit(0);
    }
    ::close(toChild[1]);
    std::string seen;
    char buffer[512];
    for (ssize_t n; (n = ::read(toChild[0], buffer, sizeof buffer)) > 0;)
        seen.append(buffer, static_cast<std::size_t>(n));
    ::close(toChild[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_THAT(seen, AllOf(HasSubstr("68 simulated port 888 (" + file888 + ") is in use by " +
                                      ThisProgram() + " (pid " + std::to_string(::getpid()) + ")"),
                            HasSubstr("two programs never drive one port at once")));
    EXPECT_EQ(ByteIn(file888), 0b100);

    // Another address is another port; and once the first lets go, the
    // register is free.
    SimulatedPort other(dir);
    other.SetBit(632, 1);
    first.reset();
    SimulatedPort next(dir);
    EXPECT_EQ(next.ReadPort(888), 0b100);
}

TEST_F(SimulatedPortTest, MakesAPrivateDirectoryAndFile) {
    const mode_t oldMask = ::umask(0);  // the modes must not come from the umask
    {
        SimulatedPort port(dir);
        port.ReadPort(888);
    }
    ::umask(oldMask);
    EXPECT_EQ(PermissionsOf(dir), 0700);
    EXPECT_EQ(PermissionsOf(file888), 0600);
}

TEST_F(SimulatedPortTest, TakesWritePermissionFromGroupAndOthersAgain) {
    fs::create_directory(dir);
    WriteBytes(file888, std::string(1, '\x03'));
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(file888.c_str(), 0666), 0);

    SimulatedPort port(dir);
    EXPECT_EQ(port.ReadPort(888), 0b11);

    EXPECT_EQ(PermissionsOf(dir), 0700);
    EXPECT_EQ(PermissionsOf(file888), 0600);
}

TEST_F(SimulatedPortTest, RefusesWhatItShouldNotTrust) {
    fs::create_directory(dir);
    const std::string target = tmp.File("elsewhere");
    WriteBytes(target, std::string(1, '\x0F'));

    const struct {
        const char* what;
        std::function<void()> arrange;
        std::string path;  // named in the message
        std::string why;
    } cases[] = {
        {"a symlink in place of the register", [&] { fs::create_symlink(target, file888); },
         file888, "refusing to follow a symbolic link"},
        {"a FIFO in place of the register", [&] { ASSERT_EQ(::mkfifo(file888.c_str(), 0600), 0); },
         file888, "not a regular file"},
        {"a file in place of the directory",
         [&] {
             fs::remove_all(dir);
             WriteBytes(dir, "");
         },
         dir, "not a directory"},
        {"a symlink in place of the directory",
         [&] {
             fs::remove_all(dir);
             fs::create_directory(tmp.File("other-dir"));
             fs::create_directory_symlink(tmp.File("other-dir"), dir);
         },
         dir, "symbolic link"},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir);
        fs::create_directory(dir);
        c.arrange();

        SimulatedPort port(dir);
        const auto error = ErrorFrom([&] { port.SetBit(888, 7); });
        ASSERT_TRUE(error.has_value()) << c.what << " must be refused";
        EXPECT_EQ(error->number(), 75) << c.what;
        EXPECT_THAT(error->detail(), AllOf(HasSubstr(c.path), HasSubstr(c.why))) << c.what;
    }
    EXPECT_EQ(ReadBytes(target), std::string(1, '\x0F')) << "the link's target is untouched";
}

TEST_F(SimulatedPortTest, RefusesADirectoryOrFileOfAnotherUser) {
    if (!RunningAsRoot())
        GTEST_SKIP() << "needs root to give files to another user";
    constexpr uid_t kOther = 65534;

    fs::create_directory(dir);
    ASSERT_EQ(::chown(dir.c_str(), kOther, kOther), 0);
    const auto dirError = ErrorFrom([&] { SimulatedPort(dir).ReadPort(888); });
    ASSERT_TRUE(dirError.has_value());
    EXPECT_EQ(dirError->number(), 75);
    EXPECT_THAT(dirError->detail(), AllOf(HasSubstr(dir), HasSubstr("belongs to user 65534")));
    EXPECT_FALSE(fs::exists(file888)) << "nothing is created in a refused directory";

    ASSERT_EQ(::chown(dir.c_str(), 0, 0), 0);
    WriteBytes(file888, "");
    ASSERT_EQ(::chown(file888.c_str(), kOther, kOther), 0);
    const auto fileError = ErrorFrom([&] { SimulatedPort(dir).SetBit(888, 1); });
    ASSERT_TRUE(fileError.has_value());
    EXPECT_EQ(fileError->number(), 75);
    EXPECT_THAT(fileError->detail(), AllOf(HasSubstr(file888), HasSubstr("belongs to user 65534")));
    EXPECT_EQ(ReadBytes(file888), "");
}

TEST_F(SimulatedPortTest, ReportsAMissingParentWithItsNumber) {
    const std::string orphan = tmp.File("no-such-dir") + "/ostrel";
    const auto error = ErrorFrom([&] { SimulatedPort(orphan).ReadPort(888); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->number(), 53);
    EXPECT_THAT(error->detail(), HasSubstr(orphan));
}

TEST_F(SimulatedPortTest, RefusesALineOutsideTheRegister) {
    SimulatedPort port(dir);
    port.SetBit(888, 1);
    const auto error = ErrorFrom([&] { port.SetBit(888, 8); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->number(), 380);
    EXPECT_EQ(port.ReadPort(888), 0b10);
}

TEST(SimulatedPortLocation, FollowsXdgRuntimeDirOrFallsBackToTheTempDir) {
    EnvGuard env("XDG_RUNTIME_DIR");
    const std::string fallback =
        (fs::temp_directory_path() / ("ostrel-" + std::to_string(::geteuid()))).string();

    env.Set("/run/user/1234");
    EXPECT_EQ(SimulatedPortDirectory(), "/run/user/1234/ostrel");
    EXPECT_EQ(SimulatedPortFile(888), "/run/user/1234/ostrel/port-888");
    EXPECT_EQ(SimulatedPortFile(632), "/run/user/1234/ostrel/port-632");

    env.Unset();
    EXPECT_EQ(SimulatedPortDirectory(), fallback);
    EXPECT_EQ(SimulatedPortFile(632), fallback + "/port-632");

    env.Set("");
    EXPECT_EQ(SimulatedPortDirectory(), fallback) << "an empty value counts as unset";
    // A relative value would follow the current directory: two instances
    // started in two folders would drive two registers.
    for (const char* relative : {"run", "./run", "run/user/1234"}) {
        env.Set(relative);
        EXPECT_EQ(SimulatedPortDirectory(), fallback) << relative << " is not absolute";
    }
}

TEST(SimulatedPortLocation, AnUnusableTempDirIsOurErrorNamingIt) {
    EnvGuard runtime("XDG_RUNTIME_DIR");
    EnvGuard tmpdir("TMPDIR");
    TempDir scratch;
    const std::string aFile = scratch.File("a-file");
    WriteBytes(aFile, "");
    runtime.Unset();
    for (const std::string& value : {std::string("/nonexistent"), std::string(), aFile}) {
        SCOPED_TRACE("TMPDIR=\"" + value + "\"");
        tmpdir.Set(value);
        const auto error = ErrorFrom([] { SimulatedPort port; });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->number(), 76);
        EXPECT_THAT(error->detail(), HasSubstr("TMPDIR=\"" + value + "\""));
        EXPECT_THAT(error->detail(), HasSubstr("Set XDG_RUNTIME_DIR"));
    }
}

TEST(SimulatedPortLocation, TheDefaultInstanceUsesThatDirectory) {
    EnvGuard env("XDG_RUNTIME_DIR");
    TempDir runtime;
    env.Set(runtime.path().string());

    SimulatedPort port;
    port.SetBit(888, 5);

    EXPECT_EQ(ByteIn(runtime.File("ostrel/port-888")), 0b10'0000);
}

TEST_F(SimulatedPortTest, DrivesTheEngine) {
    const std::string cfg = tmp.File("ostrel.cfg");
    ConfigFile().Port(632).Modes({1, 4, 4, 0, 0, 0, 0, 0}).WriteTo(cfg);
    fs::create_directory(dir);
    WriteBytes(dir + "/port-632", std::string(1, '\xFF'));
    Timeline log;
    RecordingView view(log);
    Engine engine(
        cfg, [&] { return std::make_unique<SimulatedPort>(dir); }, view);

    engine.StartUp();
    EXPECT_EQ(ByteIn(dir + "/port-632"), 0b010);
    engine.BitClick(0);
    engine.BitClick(2);
    EXPECT_EQ(ByteIn(dir + "/port-632"), 0b101);
    EXPECT_EQ(log.back(), "leds 0 2");
}

}  // namespace
}  // namespace ostrel::testing
