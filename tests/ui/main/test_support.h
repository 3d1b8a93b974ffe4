#pragma once
// What the window tests share: a temporary current directory, a recording
// port and the program on it, a settings file written into the current directory, a way to let
// queued window events settle, and a message-box answerer.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "engine/port_io.h"
#include "settings/runtime_error.h"
#include "ui/main/main_window.h"

namespace ostrel::test {

// A fresh temporary directory, the current directory for as long as this
// lives; the one before comes back when it goes.
class ScratchCurrentDir {
public:
    ScratchCurrentDir() : m_old(QDir::currentPath()) {
        m_valid = m_dir.isValid() && QDir::setCurrent(m_dir.path());
    }
    ~ScratchCurrentDir() { QDir::setCurrent(m_old); }
    ScratchCurrentDir(const ScratchCurrentDir&) = delete;
    ScratchCurrentDir& operator=(const ScratchCurrentDir&) = delete;

    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }

private:
    QString m_old;
    QTemporaryDir m_dir;  // removed after the old directory is current again
    bool m_valid = false;
};

// Every call of every instance in order ("Set 3", "Clear 3", "Read"), the
// register they share, and how many instances were made and are alive.
struct PortLog {
    std::vector<std::string> calls;
    std::uint8_t reg = 0;
    int made = 0;
    int alive = 0;
    std::size_t failAt = 0;  // the call (1-based) that throws 57, 0 for none

    bool line(int bit) const { return (reg >> bit) & 1u; }
    // The calls from `from` on, those naming `what` ("Clear 1").
    int Count(const std::string& what, std::size_t from = 0) const {
        int n = 0;
        for (std::size_t i = from; i < calls.size(); ++i)
            n += calls[i] == what ? 1 : 0;
        return n;
    }
};

class RecordingPort final : public PortIo {
public:
    explicit RecordingPort(std::shared_ptr<PortLog> log) : m_log(std::move(log)) {
        ++m_log->made;
        ++m_log->alive;
    }
    ~RecordingPort() override { --m_log->alive; }
    void SetBit(std::int32_t, Bit bit) override {
        Call("Set " + std::to_string(bit.index()));
        m_log->reg = static_cast<std::uint8_t>(m_log->reg | bit.mask());
    }
    void ClearBit(std::int32_t, Bit bit) override {
        Call("Clear " + std::to_string(bit.index()));
        m_log->reg = static_cast<std::uint8_t>(m_log->reg & ~bit.mask());
    }
    std::uint8_t ReadPort(std::int32_t) override {
        Call("Read");
        return m_log->reg;
    }

private:
    void Call(const std::string& what) {
        m_log->calls.push_back(what);
        if (m_log->calls.size() == m_log->failAt) {
            throw RuntimeError(ErrorCode::DeviceIoError, "recording port: " + what + " failed");
        }
    }

    std::shared_ptr<PortLog> m_log;
};

// Makes recording ports; each tells the program it bound "recording port N",
// N the number of ports made so far.
inline PortMaker RecordingPortMaker(const std::shared_ptr<PortLog>& log) {
    return [log](const PortBound& bound) {
        auto port = std::make_unique<RecordingPort>(log);
        bound("recording port " + std::to_string(log->made));
        return port;
    };
}

// The program on recording ports, nothing shown yet.
inline std::unique_ptr<Program> RecordingProgram(const std::shared_ptr<PortLog>& log) {
    return std::make_unique<Program>(ProgramOptions{}, RecordingPortMaker(log));
}

// A settings file's contents: port, names, style, mode and caption per bit.
struct Settings {
    int port = 888;
    int style = 0;
    std::array<int, 8> modes{};
    std::array<QString, 8> captions{
        QStringLiteral("B0"), QStringLiteral("B1"), QStringLiteral("B2"), QStringLiteral("B3"),
        QStringLiteral("B4"), QStringLiteral("B5"), QStringLiteral("B6"), QStringLiteral("B7")};
};

inline const QStringList& ModeNames() {
    static const QStringList names = {QStringLiteral("None"),       QStringLiteral("Toggle"),
                                      QStringLiteral("Momentary"),  QStringLiteral("Latched"),
                                      QStringLiteral("Selector 1"), QStringLiteral("Selector 2"),
                                      QStringLiteral("Selector 3"), QStringLiteral("Selector 4")};
    return names;
}

inline QStringList SettingsLines(const Settings& s) {
    QStringList lines{QString::number(s.port)};
    lines += ModeNames();
    lines += {QStringLiteral("Plain"), QStringLiteral("Mode names"), QStringLiteral("Pictures"),
              QStringLiteral("Colours")};
    auto number = [](int v) {
        return (v < 0 ? QString() : QStringLiteral(" ")) + QString::number(v) + QLatin1Char(' ');
    };
    lines += number(s.style);
    for (std::size_t i = 0; i < 8; ++i) {
        lines += number(s.modes[i]);
        lines += s.captions[i];
    }
    return lines;
}

inline void WriteLines(const QStringList& lines,
                       const QString& name = QStringLiteral("ostrel.cfg")) {
    QFile file(QDir::current().filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(name));
    for (const QString& line : lines)
        file.write(line.toLatin1() + "\r\n");
}

inline void WriteSettingsFile(const Settings& s) {
    WriteLines(SettingsLines(s));
}

// Lets queued window-system events, zero timers and deferred deletes run.
inline void Settle() {
    for (int i = 0; i < 8; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Answers the next modal message box with OK, keeping its title and text.
class BoxAnswerer : public QObject {
public:
    BoxAnswerer() {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            title = box->windowTitle();
            text = box->text();
            ++answered;
            box->button(QMessageBox::Ok)->click();
        });
        m_timer.start();
    }
    QString title;
    QString text;
    int answered = 0;

private:
    QTimer m_timer;
};

template <typename T>
T* Child(QWidget* parent, const QString& name) {
    T* child = parent->findChild<T*>(name);
    if (child == nullptr)
        qFatal("no control %s", qPrintable(name));
    return child;
}

}  // namespace ostrel::test
