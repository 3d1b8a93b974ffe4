// The program as built, on the system's port, except that every port call
// fails with "Device I/O error" once a file named "fail-port" exists in the
// current directory. Whatever modal message box comes up is printed to
// stdout ("<title>\n<text>\n") and answered with OK.

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>

#include "app/program.h"
#include "app/x11_pixels.h"
#include "base/runtime_error.h"
#include "ports/system_port.h"
#include "ui/error_boundary.h"

namespace ostrel::testing {

namespace {

class FailingPort final : public Port {
public:
    FailingPort() = default;
    void SetBit(std::int32_t port, Bit bit) override {
        Check();
        m_port.SetBit(port, bit);
    }
    void ClearBit(std::int32_t port, Bit bit) override {
        Check();
        m_port.ClearBit(port, bit);
    }
    std::uint8_t ReadPort(std::int32_t port) override {
        Check();
        return m_port.ReadPort(port);
    }
    std::string description() const override { return m_port.description(); }
    std::string id() const override { return m_port.id(); }

private:
    static void Check() {
        if (QFileInfo::exists(QStringLiteral("fail-port")))
            throw RuntimeError(ErrorCode::DeviceIoError, "the test made the port fail");
    }
    SystemPort m_port;
};

}  // namespace

int ProbeMain(int argc, char** argv) {
    std::optional<PixelsInRequests> pixels(std::in_place);  // as the program starts
    GuardedApplication app(argc, argv);
    pixels.reset();
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::printf("%s\n%s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
            std::fflush(stdout);
            box->button(QMessageBox::Ok)->click();
        }
    });
    user.start(10);
    Program program(ProgramOptions{}, [] { return std::make_unique<FailingPort>(); });
    return program.Run();
}

}  // namespace ostrel::testing

int main(int argc, char** argv) {
    return ostrel::testing::ProbeMain(argc, argv);
}
