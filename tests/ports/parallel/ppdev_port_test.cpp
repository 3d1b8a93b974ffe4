#include "ports/parallel/ppdev_port.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/runtime_error.h"
#include "ports/port_request.h"
#include "tests/support/row_name.h"
#include "tests/support/temp_tree.h"

namespace ostrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A simulated ppdev device: one data register, the claim state, and a log of
// every call in order. Any call can be made to fail with an errno, and the
// claim can be made to sleep as the kernel's does while another holder has
// the port.
class FakePpdev final : public DeviceSystem {
public:
    static constexpr int kFd = 42;

    FakePpdev& WithData(std::uint8_t value) {
        data = value;
        return *this;
    }
    FakePpdev& FailOpen(int err) {
        m_openError = err;
        return *this;
    }
    FakePpdev& Fail(unsigned long request, int err) {
        m_ioctlErrors[request] = err;
        return *this;
    }
    // PPCLAIM sleeps until a signal interrupts it (at most 30 s).
    FakePpdev& ClaimBlocks() {
        m_claimBlocks = true;
        return *this;
    }
    // The first signal comes before PPCLAIM starts to sleep, so it interrupts
    // nothing; then PPCLAIM sleeps until another signal (at most 10 s, after
    // which it gets the port).
    FakePpdev& ClaimSleepsAfterTheFirstSignal() {
        m_claimSleepsLate = true;
        return *this;
    }

    // Every node is a ppdev character device (major 99).
    int Stat(const char* path, struct stat* info) override {
        calls.push_back(std::string("stat ") + path);
        *info = {};
        info->st_mode = S_IFCHR | 0660;
        info->st_rdev = makedev(99, 0);
        return 0;
    }

    int Open(const char* path, int flags) override {
        calls.push_back(std::string("open ") + path +
                        (flags == (O_RDWR | O_CLOEXEC) ? " O_RDWR|O_CLOEXEC" : " other flags"));
        if (m_openError != 0) {
            errno = m_openError;
            return -1;
        }
        ++openDescriptors;
        return kFd;
    }

    int Ioctl(int fd, unsigned long request, void* arg) override {
        if (fd != kFd) {
            errno = EBADF;
            return -1;
        }
        calls.push_back(Describe(request, arg));
        if (auto it = m_ioctlErrors.find(request); it != m_ioctlErrors.end()) {
            errno = it->second;
            return -1;
        }
        switch (request) {
            case PPCLAIM:
                if (m_claimSleepsLate) {
                    timespec first{30, 0};
                    ::nanosleep(&first, nullptr);  // ended by the first signal
                    timespec rest{10, 0};
                    if (::nanosleep(&rest, nullptr) != 0) {
                        errno = EINTR;
                        return -1;
                    }
                }
                if (m_claimBlocks) {
                    timespec rest{30, 0};
                    if (::nanosleep(&rest, nullptr) != 0) {
                        errno = EINTR;
                        return -1;
                    }
                }
                claimed = true;
                return 0;
            case PPRELEASE:
                claimed = false;
                return 0;
            case PPRDATA:
                *static_cast<unsigned char*>(arg) = data;
                return 0;
            case PPWDATA:
                data = *static_cast<unsigned char*>(arg);
                return 0;
            default:
                return 0;
        }
    }

    int Close(int fd) override {
        calls.push_back("close");
        if (fd == kFd)
            --openDescriptors;
        return 0;
    }

    std::uint8_t data = 0;
    bool claimed = false;
    int openDescriptors = 0;
    std::vector<std::string> calls;

private:
    static std::string Describe(unsigned long request, void* arg) {
        char hex[8];
        switch (request) {
            case PPCLAIM:
                return "PPCLAIM";
            case PPRELEASE:
                return "PPRELEASE";
            case PPSETMODE:
                return "PPSETMODE " + std::to_string(*static_cast<int*>(arg));
            case PPDATADIR:
                return "PPDATADIR " + std::to_string(*static_cast<int*>(arg));
            case PPRDATA:
                return "PPRDATA";
            case PPWDATA:
                std::snprintf(hex, sizeof hex, "0x%02x", *static_cast<unsigned char*>(arg));
                return std::string("PPWDATA ") + hex;
            default:
                return "ioctl " + std::to_string(request);
        }
    }

    int m_openError = 0;
    std::map<unsigned long, int> m_ioctlErrors;
    bool m_claimBlocks = false;
    bool m_claimSleepsLate = false;
};

class ParportPortTest : public ::testing::Test {
protected:
    void SetUp() override { tree.File("dev/parport0", "", 0660); }

    DeviceOptions Options() { return DeviceOptions{&device, tree.root()}; }
    std::string DevicePath() const { return tree.Path("dev/parport0"); }

    testing::TempTree tree;
    FakePpdev device;
};

TEST_F(ParportPortTest, ARequestedPortIsCheckedAndOpenedThroughTheSeamItIsGiven) {
    device.WithData(0x21);
    const std::unique_ptr<Port> port = OpenRequestedPort(
        PortRequest{PortRequest::Kind::Parport, "/dev/parport0", {}}, 888, Options());
    EXPECT_THAT(
        device.calls,
        ElementsAre("stat " + DevicePath(), "open " + DevicePath() + " O_RDWR|O_CLOEXEC", "PPCLAIM",
                    "PPSETMODE " + std::to_string(IEEE1284_MODE_COMPAT), "PPDATADIR 0"));
    EXPECT_EQ(port->ReadPort(888), 0x21);
}

TEST_F(ParportPortTest, ClaimsForItsLifeInCompatibilityModeDrivingOutputs) {
    device.WithData(0x5a);
    {
        ParportPort port(DevicePath(), Options());
        EXPECT_TRUE(device.claimed);
        EXPECT_THAT(
            device.calls,
            ElementsAre("open " + DevicePath() + " O_RDWR|O_CLOEXEC", "PPCLAIM",
                        "PPSETMODE " + std::to_string(IEEE1284_MODE_COMPAT), "PPDATADIR 0"));
        device.calls.clear();
        EXPECT_EQ(port.ReadPort(888), 0x5a);
        EXPECT_THAT(device.calls, ElementsAre("PPRDATA"));
        device.calls.clear();
    }
    // Releasing writes nothing to the data lines.
    EXPECT_THAT(device.calls, ElementsAre("PPRELEASE", "close"));
    EXPECT_EQ(device.data, 0x5a);
    EXPECT_FALSE(device.claimed);
    EXPECT_EQ(device.openDescriptors, 0);
}

struct BitCase {
    const char* name;
    std::uint8_t before;
    bool set;
    std::uint8_t bit;
    std::uint8_t after;
};

void PrintTo(const BitCase& c, std::ostream* os) {
    *os << c.name;
}

class ParportBitTest : public ParportPortTest, public ::testing::WithParamInterface<BitCase> {};

TEST_P(ParportBitTest, ChangesOnlyTheOneLine) {
    const BitCase& c = GetParam();
    device.WithData(c.before);
    ParportPort port(DevicePath(), Options());
    device.calls.clear();
    if (c.set) {
        port.SetBit(888, c.bit);
    } else {
        port.ClearBit(888, c.bit);
    }
    char written[16];
    std::snprintf(written, sizeof written, "PPWDATA 0x%02x", c.after);
    EXPECT_THAT(device.calls, ElementsAre("PPRDATA", written));
    EXPECT_EQ(port.ReadPort(888), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParportBitTest,
    ::testing::Values(BitCase{"SetLowestLine", 0x00, true, 0, 0x01},
                      BitCase{"SetTopLineKeepsOthers", 0x5a, true, 7, 0xda},
                      BitCase{"SetHighLineChangesNothing", 0x08, true, 3, 0x08},
                      BitCase{"ClearLineKeepsOthers", 0xff, false, 6, 0xbf},
                      BitCase{"ClearLowLineChangesNothing", 0xa0, false, 0, 0xa0}),
    testing::ByRowName());

// How a failure is reported. `{device}` and `{group}` in a fragment stand for
// the device path and the name of its group.
struct ErrorCase {
    const char* name;
    std::function<void(FakePpdev&, testing::TempTree&)> arrange;
    ErrorCode code;
    std::vector<std::string> detailHas;
    bool failsInConstructor = true;
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class ParportErrorTest : public ParportPortTest, public ::testing::WithParamInterface<ErrorCase> {};

std::string Expand(std::string text, const std::string& device, const std::string& group) {
    for (auto [key, value] :
         {std::pair<std::string, std::string>{"{device}", device}, {"{group}", group}}) {
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) {
            text.replace(at, key.size(), value);
        }
    }
    return text;
}

TEST_P(ParportErrorTest, ReportsWhatAUserCanActOn) {
    const ErrorCase& c = GetParam();
    c.arrange(device, tree);
    struct stat st {};
    ASSERT_EQ(::stat(DevicePath().c_str(), &st), 0);
    const group* entry = ::getgrgid(st.st_gid);
    const std::string group = entry ? entry->gr_name : std::to_string(st.st_gid);

    try {
        ParportPort port(DevicePath(), Options(), std::chrono::milliseconds(50));
        ASSERT_FALSE(c.failsInConstructor) << "the port opened";
        port.SetBit(888, 2);
        FAIL() << "SetBit did not throw";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.code(), c.code) << error.what();
        for (const std::string& fragment : c.detailHas) {
            EXPECT_THAT(error.detail(), HasSubstr(Expand(fragment, DevicePath(), group)));
        }
    }
    // Nothing is left claimed or open, whatever failed.
    EXPECT_FALSE(device.claimed);
    EXPECT_EQ(device.openDescriptors, 0);
}

void HolderIs(testing::TempTree& tree, const std::string& holder) {
    tree.File("proc/sys/dev/parport/parport0/devices/active", holder + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParportErrorTest,
    ::testing::Values(
        ErrorCase{"PermissionDeniedNamesTheGroupToJoin",
                  [](FakePpdev& fake, testing::TempTree&) { fake.FailOpen(EACCES); },
                  ErrorCode::PermissionDenied,
                  {"{device}", "group {group}", "70-ostrel-parport.rules", "remote login",
                   "`sudo adduser $USER {group}`", "log out and in again"}},
        ErrorCase{"PermissionDeniedWithoutGroupAccessSuggestsUdevRule",
                  [](FakePpdev& fake, testing::TempTree& files) {
                      fake.FailOpen(EACCES);
                      files.File("dev/parport0", "", 0600);
                  },
                  ErrorCode::PermissionDenied,
                  {"{device} (-rw-------, group {group})", "udev", "`sudo adduser $USER lp`"}},
        ErrorCase{"MissingDeviceNamesThePath",
                  [](FakePpdev& fake, testing::TempTree&) { fake.FailOpen(ENOENT); },
                  ErrorCode::FileNotFound,
                  {"{device} does not exist", "modprobe"}},
        ErrorCase{"DeviceWithoutDriverIsUnavailable",
                  [](FakePpdev& fake, testing::TempTree&) { fake.FailOpen(ENXIO); },
                  ErrorCode::DeviceUnavailable,
                  {"{device}", "`sudo modprobe parport_pc ppdev`"}},
        ErrorCase{"ClaimRefusedByTheKernelIsUnavailable",
                  [](FakePpdev& fake, testing::TempTree&) { fake.Fail(PPCLAIM, ENXIO); },
                  ErrorCode::DeviceUnavailable,
                  {"{device}", "exclusively"}},
        ErrorCase{"PortHeldByPrinterDriverNamesIt",
                  [](FakePpdev& fake, testing::TempTree& files) {
                      fake.ClaimBlocks();
                      HolderIs(files, "lp");
                  },
                  ErrorCode::DeviceUnavailable,
                  {"{device} is held by the printer driver lp", "`sudo modprobe -r lp`"}},
        ErrorCase{"PortHeldByAnotherProgramSaysSo",
                  [](FakePpdev& fake, testing::TempTree& files) {
                      fake.ClaimBlocks();
                      HolderIs(files, "ppdev0");
                  },
                  ErrorCode::DeviceUnavailable,
                  {"{device} is held by another program", "ppdev0"}},
        ErrorCase{"PortHeldByAnotherOstrelNamesTheProgramAndItsPid",
                  [](FakePpdev& fake, testing::TempTree& files) {
                      fake.ClaimBlocks();
                      HolderIs(files, "ppdev0");
                      files.File("proc/4242/comm", "ostreld\n");
                      std::filesystem::create_directories(files.Path("proc/4242/fd"));
                      std::filesystem::create_symlink(files.Path("dev/parport0"),
                                                      files.Path("proc/4242/fd/5"));
                  },
                  ErrorCode::DeviceUnavailable,
                  {"{device} is held by ostreld (pid 4242), which has the port open (ppdev0)"}},
        ErrorCase{"PortHeldByUnknownHolderSuggestsTheUsualOne",
                  [](FakePpdev& fake, testing::TempTree&) { fake.ClaimBlocks(); },
                  ErrorCode::DeviceUnavailable,
                  {"{device} is held by another program or driver", "`sudo modprobe -r lp`"}},
        ErrorCase{"SetModeFailureNamesTheCall",
                  [](FakePpdev& fake, testing::TempTree&) { fake.Fail(PPSETMODE, EIO); },
                  ErrorCode::DeviceIoError,
                  {"PPSETMODE on {device} failed"}},
        ErrorCase{"DataDirectionFailureNamesTheCall",
                  [](FakePpdev& fake, testing::TempTree&) { fake.Fail(PPDATADIR, EINVAL); },
                  ErrorCode::DeviceIoError,
                  {"PPDATADIR on {device} failed"}},
        ErrorCase{"ReadFailureNamesTheCall",
                  [](FakePpdev& fake, testing::TempTree&) { fake.Fail(PPRDATA, EIO); },
                  ErrorCode::DeviceIoError,
                  {"PPRDATA on {device} failed"},
                  false},
        ErrorCase{"WriteFailureNamesTheCall",
                  [](FakePpdev& fake, testing::TempTree&) { fake.Fail(PPWDATA, EIO); },
                  ErrorCode::DeviceIoError,
                  {"PPWDATA on {device} failed"},
                  false}),
    testing::ByRowName());

TEST_F(ParportPortTest, TimedOutClaimIsNotRetriedOnTheSameDescriptor) {
    device.ClaimBlocks();
    EXPECT_THROW(ParportPort(DevicePath(), Options(), std::chrono::milliseconds(50)), RuntimeError);
    EXPECT_THAT(device.calls,
                ElementsAre("open " + DevicePath() + " O_RDWR|O_CLOEXEC", "PPCLAIM", "close"));
}

TEST_F(ParportPortTest, TheClaimIsBoundedEvenWhenItSleepsOnlyAfterTheFirstSignal) {
    device.ClaimSleepsAfterTheFirstSignal();
    try {
        ParportPort port(DevicePath(), Options(), std::chrono::milliseconds(50));
        FAIL() << "the claim outlived its bound and got the port";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.code(), ErrorCode::DeviceUnavailable);
    }
    EXPECT_FALSE(device.claimed);
}

// The bounded claim borrows SIGALRM; the program's own disposition and mask
// must be back afterwards, whether the claim came or timed out.
void NoteAlarm(int) {}

TEST_F(ParportPortTest, ClaimLeavesSignalHandlingAsItWas) {
    struct sigaction mine {};
    mine.sa_handler = NoteAlarm;
    sigemptyset(&mine.sa_mask);
    mine.sa_flags = SA_RESTART;
    struct sigaction saved {};
    ASSERT_EQ(::sigaction(SIGALRM, &mine, &saved), 0);
    sigset_t maskBefore;
    pthread_sigmask(SIG_SETMASK, nullptr, &maskBefore);

    for (bool blocks : {false, true}) {
        SCOPED_TRACE(blocks ? "claim timed out" : "claim came at once");
        FakePpdev fresh;
        if (blocks)
            fresh.ClaimBlocks();
        try {
            ParportPort port(DevicePath(), DeviceOptions{&fresh, tree.root()},
                             std::chrono::milliseconds(50));
            EXPECT_FALSE(blocks);
        } catch (const RuntimeError& error) {
            EXPECT_TRUE(blocks);
            EXPECT_EQ(error.code(), ErrorCode::DeviceUnavailable);
        }
        struct sigaction now {};
        ::sigaction(SIGALRM, nullptr, &now);
        EXPECT_EQ(now.sa_handler, &NoteAlarm);
        EXPECT_EQ(now.sa_flags & SA_RESTART, SA_RESTART);
        sigset_t maskAfter;
        pthread_sigmask(SIG_SETMASK, nullptr, &maskAfter);
        for (int sig = 1; sig < NSIG; ++sig) {
            EXPECT_EQ(sigismember(&maskAfter, sig), sigismember(&maskBefore, sig)) << sig;
        }
    }
    ::sigaction(SIGALRM, &saved, nullptr);
}

TEST(ParportPortRealFile, RegularFileIsNoParallelPort) {
    testing::TempTree tree;
    tree.File("not-a-port", "", 0600);
    try {
        ParportPort port(tree.Path("not-a-port"));
        FAIL() << "a regular file opened as a parallel port";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.code(), ErrorCode::DeviceIoError);
        EXPECT_THAT(error.detail(), HasSubstr("PPCLAIM on " + tree.Path("not-a-port")));
    }
}

}  // namespace
}  // namespace ostrel::testing
