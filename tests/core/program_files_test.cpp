// The settings file the program finds, end to end: the built program, started
// in a scratch world, must read the file the lookup order names (the
// simulated data register shows which: each file puts its switch group's
// first member on another line), copy the sample only when there is nothing
// else, and end with error 53 naming every place when there is no sample
// either. In-process, the setup window saves to the file the main window read.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

#include "app/program.h"
#include "base/runtime_error.h"
#include "core/program_files.h"
#include "ports/simulated/simulated_port.h"
#include "tests/support/env_guard.h"
#include "ui/main_window.h"
#include "ui/setup_window.h"

namespace ostrel::testing {

namespace {

// Port 888; bits `groupBit` and 7 form switch group 1, so the start-up
// raises line `groupBit` alone; every caption is `caption`.
QByteArray Settings(int groupBit, const char* caption) {
    QByteArray bytes =
        "888\r\n"
        "None\r\nToggle\r\nMomentary\r\nLatched\r\nSwitch 1\r\nSwitch 2\r\nSwitch 3\r\n"
        "Switch 4\r\nPlain\r\nNames\r\nPictures\r\nColours\r\n 0 \r\n";
    for (int bit = 0; bit < 8; ++bit)
        bytes +=
            (bit == groupBit || bit == 7 ? " 4 \r\n" : " 0 \r\n") + QByteArray(caption) + "\r\n";
    return bytes;
}

bool Put(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray Get(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// A home, a configuration folder, two data directories, a working directory
// and a runtime directory for the simulated port, all empty.
struct World {
    QTemporaryDir root;
    QString Path(const char* relative) const {
        return root.filePath(QString::fromLatin1(relative));
    }
    QString work() const { return Path("work"); }
    QString userFile() const { return Path("config/ostrel/ostrel.cfg"); }
    QString sample(int i) const {
        return Path(i == 0 ? "data1/ostrel/ostrel.cfg" : "data2/ostrel/ostrel.cfg");
    }
    QString localFile() const { return Path("work/ostrel.cfg"); }
    QString registerFile() const { return Path("run/ostrel/port-888"); }

    World() {
        for (const char* dir : {"home", "work", "run", "data1", "data2"})
            QDir().mkpath(Path(dir));
        QFile::setPermissions(
            Path("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), Path("home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path("config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Path("data1"));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), Path("data2"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path("run"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }
};

struct Started {
    QByteArray reg;   // the data register once the start-up has written it
    QString err;      // standard error until then
    int status = -1;  // when the program ended by itself
};

// Starts the program in `world`'s working directory and waits for its
// start-up to drive the simulated port, for the program to end, or for it to
// report a run-time error (its box would wait for an answer).
// `command`, when given, is a shell command that starts the program ("$0")
// on the simulated port itself, with `arguments` as its $1, $2, ...
Started Start(const World& world, const QStringList& arguments, const QString& command = {}) {
    QProcess program;
    program.setWorkingDirectory(world.work());
    program.setProcessEnvironment(world.Environment());
    if (command.isEmpty()) {
        program.start(QStringLiteral(OSTREL_PROGRAM),
                      QStringList{"--port", "simulated"} + arguments);
    } else {
        program.start(QStringLiteral("/bin/sh"),
                      QStringList{"-c", command, QStringLiteral(OSTREL_PROGRAM)} + arguments);
    }
    Started started;
    if (!program.waitForStarted())
        return started;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (program.state() == QProcess::NotRunning) {
            started.status = program.exitCode();
            break;
        }
        const QByteArray reg = Get(world.registerFile());
        if (reg.size() == 1 && reg != QByteArray(1, '\0')) {
            started.reg = reg;
            break;
        }
        started.err += QString::fromLocal8Bit(program.readAllStandardError());
        if (started.err.contains(QStringLiteral("Run-time error")) && started.err.endsWith('\n'))
            break;
        program.waitForFinished(20);
    }
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
    }
    started.err += QString::fromLocal8Bit(program.readAllStandardError());
    return started;
}

QByteArray Line(int bit) {
    return QByteArray(1, static_cast<char>(1 << bit));
}

}  // namespace

class ProgramFilesTest : public QObject {
    Q_OBJECT

private slots:
    void theProgramReadsTheFileTheLookupNames_data() {
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("user");
        QTest::addColumn<bool>("sample");
        QTest::addColumn<bool>("given");
        QTest::addColumn<int>("line");     // the register's one high line
        QTest::addColumn<bool>("seeded");  // the sample was copied
        // Line 0: ostrel.cfg here; 1: the user's file; 2: the sample; 3: --settings.
        QTest::newRow("the current directory wins") << true << true << true << false << 0 << false;
        QTest::newRow("then the user's file") << false << true << true << false << 1 << false;
        QTest::newRow("then a copy of the sample") << false << false << true << false << 2 << true;
        QTest::newRow("a given file wins over all") << true << true << true << true << 3 << false;
    }
    void theProgramReadsTheFileTheLookupNames() {
        QFETCH(bool, local);
        QFETCH(bool, user);
        QFETCH(bool, sample);
        QFETCH(bool, given);
        QFETCH(int, line);
        QFETCH(bool, seeded);
        World world;
        if (local)
            QVERIFY(Put(world.localFile(), Settings(0, "Here")));
        if (user)
            QVERIFY(Put(world.userFile(), Settings(1, "User")));
        if (sample)
            QVERIFY(Put(world.sample(1), Settings(2, "Smpl")));
        const QString mine = world.Path("mine.cfg");
        QVERIFY(Put(mine, Settings(3, "Mine")));

        const Started started =
            Start(world, given ? QStringList{"--settings", mine} : QStringList{});
        QVERIFY2(started.reg == Line(line), qPrintable(started.err));
        QCOMPARE(started.err.contains(QStringLiteral("copied the sample settings")), seeded);
        if (seeded) {
            QVERIFY2(
                started.err.contains(world.sample(1) + QStringLiteral(" to ") + world.userFile()),
                qPrintable(started.err));
            QCOMPARE(Get(world.userFile()), Settings(2, "Smpl"));
        }
        QCOMPARE(QFile::exists(world.userFile()), user || seeded);
    }

    // The file name reaches the system as the bytes given, UTF-8 or not.
    void aSettingsFileWhoseNameIsNoUtf8IsRead() {
        World world;
        const QByteArray folder = QFile::encodeName(world.root.path());
        const QByteArray bytes = Settings(3, "Mine");
        const std::string path = folder.toStdString() + "/\xff.cfg";
        // QTemporaryDir cannot name it to remove it.
        const std::unique_ptr<const std::string, void (*)(const std::string*)> removeLater(
            &path, [](const std::string* file) { std::remove(file->c_str()); });
        {
            std::FILE* file = std::fopen(path.c_str(), "wb");
            QVERIFY(file != nullptr);
            QCOMPARE(std::fwrite(bytes.constData(), 1, bytes.size(), file),
                     static_cast<std::size_t>(bytes.size()));
            QCOMPARE(std::fclose(file), 0);
        }
        const Started started =
            Start(world, {QString::fromLocal8Bit(folder)},
                  QStringLiteral("exec \"$0\" --port simulated --settings \"$1/$(printf '\\377')"
                                 ".cfg\""));
        QVERIFY2(started.reg == Line(3), qPrintable(started.err));
    }

    void noSettingsAndNoSampleIsError53NamingEveryPlace() {
        World world;
        const Started started = Start(world, {});
        QVERIFY2(started.reg.isEmpty(), "no start-up may run");
        const QString err = started.err;
        QVERIFY2(err.contains(QStringLiteral("53")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("File not found")), qPrintable(err));
        for (const QString& place :
             {world.work(), world.userFile(), world.sample(0), world.sample(1)})
            QVERIFY2(err.contains(place), qPrintable(place + QStringLiteral(" in: ") + err));
        QVERIFY(!QFile::exists(world.userFile()));
    }

    void theMqttConfigurationIsGivenOrTheUsers() {
        World world;
        QVERIFY(Put(world.localFile(), Settings(0, "Here")));
        EnvGuard config("XDG_CONFIG_HOME");
        EnvGuard home("HOME");
        home.Set(world.Path("home").toStdString());
        const QString oldCurrent = QDir::currentPath();
        QVERIFY(QDir::setCurrent(world.work()));
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), &std::fclose);
        const auto options = [&](const char* mqttPath = "") {
            ostrel::CommandLine commandLine;
            commandLine.mqttPath = mqttPath;
            return ostrel::ProgramOptionsFor(commandLine, err.get());
        };
        const auto put = [](const QString& path, const char* text, QFileDevice::Permissions mode) {
            QDir().mkpath(QFileInfo(path).path());
            return Put(path, text) && QFile::setPermissions(path, mode);
        };
        const auto mine = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        config.Set(world.Path("config").toStdString());
        // Nothing configured: no bridge.
        QVERIFY(!options().mqtt);
        QVERIFY(put(world.Path("config/ostrel/mqtt.conf"), "port = 1999\n", mine));
        QCOMPARE(options().mqtt->port, 1999);
        // A relative XDG_CONFIG_HOME is ignored: ~/.config it is.
        config.Set("config");
        QVERIFY(!options().mqtt);
        QVERIFY(put(world.Path("home/.config/ostrel/mqtt.conf"), "port = 2999\n", mine));
        QCOMPARE(options().mqtt->port, 2999);
        // --mqtt wins, and a file others may read is refused.
        QVERIFY(put(world.Path("given.conf"), "port = 3999\n", mine | QFileDevice::ReadOther));
        try {
            options(world.Path("given.conf").toLocal8Bit().constData());
            QFAIL("a readable configuration was taken");
        } catch (const ostrel::RuntimeError& error) {
            QCOMPARE(error.number(), 75);
        }
        QVERIFY(QFile::setPermissions(world.Path("given.conf"), mine));
        QCOMPARE(options(world.Path("given.conf").toLocal8Bit().constData()).mqtt->port, 3999);
        QVERIFY(QDir::setCurrent(oldCurrent));
    }

    void theSetUpWindowSavesToTheFileTheMainWindowRead() {
        World world;
        QVERIFY(Put(world.sample(0), Settings(2, "Lamp")));
        EnvGuard config("XDG_CONFIG_HOME");
        EnvGuard dataHome("XDG_DATA_HOME");
        EnvGuard dataDirs("XDG_DATA_DIRS");
        config.Set(world.Path("config").toStdString());
        dataHome.Set(world.Path("data1").toStdString());
        dataDirs.Set(world.Path("data2").toStdString());
        const QString oldCurrent = QDir::currentPath();
        QVERIFY(QDir::setCurrent(world.work()));

        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), &std::fclose);
        const ostrel::ProgramOptions options = ostrel::ProgramOptionsFor({}, err.get());
        QCOMPARE(QString::fromStdString(options.settingsPath), world.userFile());
        QStringList helpDirectories;
        for (const std::string& directory : options.helpDirectories)
            helpDirectories << QString::fromStdString(directory);
        // Beside the settings, then the data directories (and the one beside the program).
        QCOMPARE(helpDirectories.mid(0, 3),
                 (QStringList{world.Path("config/ostrel"), world.Path("data1/ostrel"),
                              world.Path("data2/ostrel")}));

        const std::string ports = world.Path("run").toStdString();
        {
            ostrel::Program program(
                options, [ports] { return std::make_unique<ostrel::SimulatedPort>(ports); });
            program.errorBoundary().setHandler([](const ostrel::RuntimeError& error) {
                QFAIL(qPrintable(QString::fromStdString(error.detail())));
            });
            QVERIFY(program.Start());
            ostrel::MainWindow& main = program.mainWindow();
            QTRY_VERIFY(QApplication::activeWindow() == &main);
            auto* bit0 = main.findChild<QPushButton*>(QStringLiteral("cmdBit0"));
            QCOMPARE(bit0->text(), QStringLiteral("Lamp"));

            main.findChild<QAction*>(QStringLiteral("mSetUp"))->trigger();
            QTRY_VERIFY(program.setUpWindow() != nullptr);
            ostrel::SetUpWindow* setUp = program.setUpWindow();
            setUp->activateWindow();  // Main is left, so that coming back rereads the file
            QTRY_VERIFY(QApplication::activeWindow() == setUp);
            auto* caption = setUp->findChild<QLineEdit*>(QStringLiteral("txtMode0"));
            QCOMPARE(caption->text(), QStringLiteral("Lamp"));  // it read the same file
            caption->selectAll();
            QTest::keyClicks(caption, "Siren");
            QTest::mouseClick(setUp->findChild<QPushButton*>(QStringLiteral("cmdSave")),
                              Qt::LeftButton);
            QTRY_VERIFY(program.setUpWindow() == nullptr);
            QTRY_COMPARE(bit0->text(), QStringLiteral("Siren"));  // and Main reread it
        }
        QDir::setCurrent(oldCurrent);
        QVERIFY(Get(world.userFile()).contains("\r\nSiren\r\n"));
        QCOMPARE(Get(world.sample(0)), Settings(2, "Lamp"));
        QVERIFY(!QFile::exists(world.localFile()));
    }
};

}  // namespace ostrel::testing

QTEST_MAIN(ostrel::testing::ProgramFilesTest)
#include "program_files_test.moc"
