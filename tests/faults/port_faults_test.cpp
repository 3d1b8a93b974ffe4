// A port that fails at its n-th call, for every n through the launch of the
// real main window and through each kind of button action. Each run is a
// child process with the program's own run-time error boundary: the failure
// must come up as the report of error 57 naming the device, in the window
// titled "Ostrel", no port call may follow it but the release of the lines
// held at that moment, and the child must end with the boundary's exit status
// 1, not by a crash or a hang.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "base/runtime_error.h"
#include "ports/port.h"
#include "settings/settings_reader.h"
#include "settings/settings_writer.h"
#include "tests/support/row_name.h"
#include "tests/support/sample_record.h"
#include "tests/support/temp_dir.h"
#include "ui/error_boundary.h"
#include "ui/main_window.h"

namespace ostrel::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kDevice = "/dev/parport-under-test";

// ---------------------------------------------------------------------------
// The child: the main window on a port that fails at call `failAt`. It tells
// the parent through `out`, one line each: "call <what>" for every port call
// followed by "held <mask>", the lines held as it was made, "box <title>" and
// "text <line>" for a message box, "end" when its steps are done and the
// window is closed.

void Tell(int out, const std::string& line) {
    const std::string text = line + "\n";
    if (::write(out, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        ::_exit(4);
}

class FailingPort final : public Port {
public:
    FailingPort(int out, int& calls, int failAt, std::function<std::uint8_t()> held)
        : m_out(out), m_calls(calls), m_failAt(failAt), m_held(std::move(held)) {}

    void SetBit(std::int32_t, Bit bit) override {
        Call("set " + std::to_string(bit.index()));
        m_reg = static_cast<std::uint8_t>(m_reg | bit.mask());
    }
    void ClearBit(std::int32_t, Bit bit) override {
        Call("clear " + std::to_string(bit.index()));
        m_reg = static_cast<std::uint8_t>(m_reg & ~bit.mask());
    }
    std::uint8_t ReadPort(std::int32_t) override {
        Call("read");
        return m_reg;
    }
    std::string description() const override { return kDevice; }
    std::string id() const override { return "parport_under_test"; }

    // The register outlives each instance, as a real port's lines do.
    static inline std::uint8_t m_reg = 0;

private:
    void Call(const std::string& what) {
        Tell(m_out, "call " + what);
        Tell(m_out, "held " + std::to_string(m_held()));
        if (++m_calls == m_failAt) {
            throw RuntimeError(ErrorCode::DeviceIoError,
                               std::string(kDevice) + ": " + what + " failed");
        }
    }

    int m_out;
    int& m_calls;
    int m_failAt;
    std::function<std::uint8_t()> m_held;
};

using Step = std::function<void(Program&)>;

QPushButton* Bit(Program& program, int i) {
    return program.mainWindow().findChild<QPushButton*>(QStringLiteral("cmdBit%1").arg(i));
}

// The launch as the program makes it: load, show and activate.
std::vector<Step> Launch() {
    return {[](Program& program) { program.Start(); }};
}
Step Press(int bit) {
    return [bit](Program& p) { QTest::mousePress(Bit(p, bit), Qt::LeftButton); };
}
Step Release(int bit) {
    return [bit](Program& p) { QTest::mouseRelease(Bit(p, bit), Qt::LeftButton); };
}
Step Click(int bit) {
    return [bit](Program& p) { QTest::mouseClick(Bit(p, bit), Qt::LeftButton); };
}
Step Key(int bit) {
    return [bit](Program& p) { QTest::keyClick(Bit(p, bit), Qt::Key_Space); };
}

// Bits 0..7: toggle, momentary, latched, group 1 twice, none, group 2 twice.
SettingsRecord FaultSettings() {
    return testing::RecordBuilder()
        .Style(DisplayStyle::StyleModeNames)
        .Modes({BitMode::ModeToggle, BitMode::ModeMomentary, BitMode::ModeLatched,
                BitMode::ModeSwitch1, BitMode::ModeSwitch1, BitMode::ModeNone, BitMode::ModeSwitch2,
                BitMode::ModeSwitch2})
        .Captions({"T", "M", "L", "G1a", "G1b", "N", "G2a", "G2b"});
}

void Settle() {
    for (int i = 0; i < 8; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

[[noreturn]] void RunChild(const std::vector<Step>& steps, int failAt, int out,
                           const std::string& directory) {
    ::alarm(60);  // a hang ends as SIGALRM, which the parent reports
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "port_faults_child";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QDir::setCurrent(QString::fromStdString(directory));

    // The boundary's report is a modal box: read it and answer OK, as a user
    // would, after which the boundary ends the program.
    QTimer answerer;
    answerer.setInterval(5);
    QObject::connect(&answerer, &QTimer::timeout, [out] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        Tell(out, "box " + box->windowTitle().toStdString());
        for (const QString& line : box->text().split(QLatin1Char('\n')))
            Tell(out, "text " + line.toStdString());
        box->button(QMessageBox::Ok)->click();
    });
    answerer.start();

    int calls = 0;
    {
        Program* made = nullptr;
        const auto held = [&made]() -> std::uint8_t {
            return made == nullptr ? 0 : made->core().heldLines();
        };
        Program program(ProgramOptions{}, [out, &calls, failAt, held] {
            return std::make_unique<FailingPort>(out, calls, failAt, held);
        });
        made = &program;
        for (const Step& step : steps) {
            step(program);
            Settle();
        }
        program.mainWindow().close();
        Settle();
    }
    Tell(out, "end");
    ::_exit(0);
}

// ---------------------------------------------------------------------------
// The parent

struct ChildRun {
    std::vector<std::string> calls;
    std::vector<int> held;  // per call, the lines held as it was made
    std::vector<std::string> boxTitles;
    std::string boxText;
    bool ended = false;   // got through all steps and closed the window
    int exitStatus = -1;  // -1: killed by a signal
    int signal = 0;
};

ChildRun RunInChild(const std::vector<Step>& steps, int failAt, const std::string& directory) {
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(fds[0]);
        RunChild(steps, failAt, fds[1], directory);
    }
    ::close(fds[1]);
    std::string all;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        all.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);

    ChildRun run;
    if (WIFEXITED(status))
        run.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    std::size_t pos = 0;
    while (pos < all.size()) {
        const std::size_t end = all.find('\n', pos);
        const std::string line = all.substr(pos, end - pos);
        pos = end == std::string::npos ? all.size() : end + 1;
        if (line.rfind("call ", 0) == 0)
            run.calls.push_back(line.substr(5));
        else if (line.rfind("held ", 0) == 0)
            run.held.push_back(std::stoi(line.substr(5)));
        else if (line.rfind("box ", 0) == 0)
            run.boxTitles.push_back(line.substr(4));
        else if (line.rfind("text ", 0) == 0)
            run.boxText += line.substr(5) + "\n";
        else if (line == "end")
            run.ended = true;
    }
    return run;
}

struct Scenario {
    const char* what;
    std::vector<Step> actions;  // after the launch
    // Calls a clean run makes in a row, to show the actions did what they should.
    std::vector<std::string> expected;
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.what;
}

std::string Joined(const std::vector<std::string>& calls) {
    std::string text;
    for (const std::string& c : calls)
        text += c + ", ";
    return text;
}

class PortFault : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override { WriteSettings(m_dir.File(kSettingsFileName), FaultSettings()); }
    TempDir m_dir;
};

TEST_P(PortFault, AtEveryCallReachesTheBoundaryAndNoPortCallFollows) {
    const Scenario& s = GetParam();
    std::vector<Step> steps = Launch();
    steps.insert(steps.end(), s.actions.begin(), s.actions.end());

    const std::string directory = m_dir.path().string();
    const ChildRun clean = RunInChild(steps, 0, directory);
    ASSERT_TRUE(clean.ended) << "exit " << clean.exitStatus << ", signal " << clean.signal;
    ASSERT_TRUE(clean.boxTitles.empty()) << clean.boxText;
    ASSERT_THAT(Joined(clean.calls), HasSubstr(Joined(s.expected)));
    ASSERT_EQ(clean.held.size(), clean.calls.size());
    const int total = static_cast<int>(clean.calls.size());

    for (int n = 1; n <= total; ++n) {
        SCOPED_TRACE("port call " + std::to_string(n) + " of " + std::to_string(total) + " (" +
                     clean.calls[static_cast<std::size_t>(n - 1)] + ") fails");
        const ChildRun run = RunInChild(steps, n, directory);
        EXPECT_EQ(run.signal, 0) << "the program crashed or hung";
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_FALSE(run.ended) << "the program went on after the failure";
        EXPECT_EQ(run.boxTitles, std::vector<std::string>{"Ostrel"});
        EXPECT_THAT(run.boxText, StartsWith("Run-time error '57':\n\nDevice I/O error\n\n"));
        EXPECT_THAT(run.boxText, HasSubstr(std::string(kDevice) + ": " +
                                           clean.calls[static_cast<std::size_t>(n - 1)]));
        // The calls up to the failing one are those of the clean run; after
        // it only the release of each line held then, lowest first.
        std::vector<std::string> expected(clean.calls.begin(), clean.calls.begin() + n);
        const int held = clean.held[static_cast<std::size_t>(n - 1)];
        for (std::size_t bit = 0; bit < kBitCount; ++bit) {
            if (held & (1 << bit)) {
                expected.push_back("clear " + std::to_string(bit));
                expected.push_back("read");
            }
        }
        EXPECT_EQ(run.calls, expected);
    }
}

const Scenario kScenarios[] = {
    {"launch: load, show, activation", {}, {"set 3", "set 6", "read"}},
    {"toggle: two clicks",
     {Click(0), Click(0)},
     {"read", "set 0", "read", "read", "clear 0", "read"}},
    {"toggle: Space", {Key(0)}, {"read", "set 0", "read"}},
    {"momentary: press, release",
     {Press(1), Release(1)},
     {"set 1", "read", "clear 1", "read", "read", "read"}},
    {"latched: press, release, press, release",
     {Press(2), Release(2), Press(2), Release(2)},
     {"set 2", "read", "clear 2", "read", "read", "read"}},
    {"switch group: click the second member",
     {Click(4)},
     {"read", "clear 3", "clear 4", "set 4", "read"}},
    {"switch group: click the selected member again",
     {Click(4), Click(4)},
     {"set 4", "read", "read", "read"}},
};

INSTANTIATE_TEST_SUITE_P(Actions, PortFault, ::testing::ValuesIn(kScenarios), testing::ByRowName());

}  // namespace
}  // namespace ostrel::testing
