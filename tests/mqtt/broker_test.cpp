// The MQTT bridge in the program (offscreen, on the simulated port) against
// a real mosquitto broker of the test's own: discovery and states retained
// and valid, commands that drive the register exactly as the mouse does, bad
// messages that change nothing, reconnecting after the broker comes back or
// comes late, passwords, TLS, entities following the settings, and the
// availability topic after a clean end and after kill -9.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "mqtt/machine_state.h"
#include "mqtt/mqtt_bridge.h"
#include "mqtt/mqtt_identity.h"
#include "ports/port_request.h"
#include "tests/mqtt/broker.h"
#include "tests/support/config_file.h"
#include "tests/support/env_guard.h"
#include "tests/ui/test_support.h"
#include "ui/main_window.h"

namespace ostrel::testing {
namespace {

using testing::Broker;
using testing::ConfigFile;
using testing::Watcher;

std::string OwnHostLabel() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return mqtt::HostLabel(name);
}

// A state folder for the whole test: on a machine without a machine id (a
// build chroot) the id the bridge makes is kept there, and copied into each
// instance's own state folder (SeedStateHome), so that the test knows it.
const std::string& SharedStateHome() {
    static const QTemporaryDir dir;
    static const std::string path = dir.path().toStdString();
    return path;
}

const std::string& OwnMachineId() {
    static const std::string id =
        mqtt::MachineAppId(mqtt::StateFolder(SharedStateHome()), [](const std::string&) {});
    return id;
}

// Gives the state folder `stateHome` the machine id the test knows.
void SeedStateHome(const std::string& stateHome) {
    const std::string folder = mqtt::StateFolder(stateHome);
    mqtt::WriteStateFile(folder, "machine-id", OwnMachineId() + "\n", [](const std::string&) {});
}

// This machine's identity for the simulated port, as the bridge makes it.
const mqtt::Identity& OwnIdentity() {
    static const mqtt::Identity identity =
        mqtt::IdentityFor(mqtt::Config{}, OwnHostLabel(), OwnMachineId(), "simulated888");
    return identity;
}

const std::string kBase = OwnIdentity().baseTopic;
const std::string kNode = OwnIdentity().node;
const std::string kDeviceConfig = "homeassistant/device/" + kNode + "/config";

// What the program writes to standard error while this lives, kept in a file.
class StderrCapture {
public:
    StderrCapture() : m_path(m_dir.filePath(QStringLiteral("stderr")).toStdString()) {
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() {
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        // What was said stays in the test's log.
        std::fputs(Text().c_str(), stderr);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string Text() const {
        std::fflush(stderr);
        std::ifstream in(m_path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The lines said that contain `part`.
    int Count(const std::string& part) const {
        std::istringstream lines(Text());
        int n = 0;
        for (std::string line; std::getline(lines, line);)
            n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    QTemporaryDir m_dir;
    std::string m_path;
    int m_saved = -1;
};

// Toggle, momentary, latched, group 1 (bits 3, 4), none, group 2 (bits 6, 7).
ConfigFile SampleSettings() {
    ConfigFile file;
    file.Modes({1, 2, 3, 4, 4, 0, 5, 5});
    const char* captions[] = {"Lamp", "Horn", "Latch", "Left", "Right", "Read", "Up", "Down"};
    for (int i = 0; i < 8; ++i)
        file.Caption(i, captions[i]);
    return file;
}

mqtt::Config ConfigFor(int port) {
    mqtt::Config config;
    config.host = "127.0.0.1";
    config.port = port;
    return config;
}

// The program on the simulated port in a scratch runtime directory, with
// the settings `file` and the bridge configured by `config`.
class Instance {
public:
    explicit Instance(std::optional<mqtt::Config> config, const ConfigFile& file = SampleSettings())
        : m_runtime("XDG_RUNTIME_DIR") {
        ::chmod(m_dir.path().toLocal8Bit().constData(), 0700);
        m_runtime.Set(m_dir.path().toStdString());
        WriteSettings(file);
        ProgramOptions options;
        options.settingsPath = settingsPath();
        options.helpDirectories = {m_dir.path().toStdString()};
        options.port = *ParsePortRequest("simulated").request;
        if (config && config->stateHome.empty())
            config->stateHome = m_dir.filePath(QStringLiteral("state")).toStdString();
        if (config)
            SeedStateHome(config->stateHome);
        options.mqtt = std::move(config);
        program = std::make_unique<Program>(std::move(options));
    }
    ~Instance() {
        program.reset();
        testing::WaitForQueuedEvents();
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    std::string settingsPath() const {
        return m_dir.filePath(QStringLiteral("ostrel.cfg")).toStdString();
    }
    void WriteSettings(const ConfigFile& file) const { file.WriteTo(settingsPath()); }

    // Starts the program and waits for its activation's start-up.
    void Start() { testing::StartAndActivate(*program); }
    // Starts it and waits until the bridge is connected.
    bool StartConnected() {
        Start();
        return QTest::qWaitFor([&] { return connected(); }, 10000);
    }
    // Whether the bridge (made after the window's first paint) is connected.
    bool connected() const { return program->mqtt() && program->mqtt()->isConnected(); }
    // The simulated data register.
    int Register() const {
        QFile file(m_dir.filePath(QStringLiteral("ostrel/port-888")));
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray byte = file.readAll();
        return byte.size() == 1 ? static_cast<unsigned char>(byte[0]) : -1;
    }
    int Indicators() const {
        int byte = 0;
        for (std::size_t i = 0; i < kBitCount; ++i)
            byte |= program->engine().bitState(i) == 1 ? 1 << i : 0;
        return byte;
    }
    // The register and indicators, "73/77".
    std::string Snapshot() const {
        return std::to_string(Register()) + "/" + std::to_string(Indicators());
    }
    QPushButton* Button(int bit) const {
        return testing::Child<QPushButton>(&program->mainWindow(),
                                           QStringLiteral("cmdBit%1").arg(bit));
    }
    // The setup window's confirm as the main window sees it: another window
    // is active, then Main again, which runs the start-up on the file.
    void Reactivate() {
        program->OpenAbout();
        QTRY_VERIFY(QGuiApplication::focusWindow() == program->aboutWindow()->windowHandle());
        program->mainWindow().activateWindow();
        QTRY_VERIFY(QGuiApplication::focusWindow() == program->mainWindow().windowHandle());
        testing::WaitForQueuedEvents();
    }

    std::unique_ptr<Program> program;

private:
    QTemporaryDir m_dir;
    testing::EnvGuard m_runtime;
};

// Whether the first address the system finds for `host` is 127.0.0.1, where
// the brokers listen.
bool FirstAddressIsLoopback(const char* host) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0)
        return false;
    const bool loopback = found->ai_family == AF_INET &&
                          reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr ==
                              htonl(INADDR_LOOPBACK);
    ::freeaddrinfo(found);
    return loopback;
}

QJsonObject ParsedObject(const std::string& payload, bool& ok) {
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(payload), &error);
    ok = error.error == QJsonParseError::NoError && document.isObject();
    return document.object();
}

}  // namespace

class BrokerTest : public QObject {
    Q_OBJECT

private slots:
    void discoveryAndStatesAreRetained();
    void commandsDriveTheRegisterAsTheMouseDoes();
    void aLineHeldByTheMouseAndByMqttGoesLowWhenTheLastLetsGo();
    void badMessagesChangeNothing();
    void storedCommandsAreNeverRun();
    void reconnectsAndRepublishesAfterABrokerRestart();
    void brokerAbsentAtLaunch();
    void aHostNameIsLookedUpInTheBackground();
    void aHostNameThatIsFoundIsConnectedTo();
    void stoppedOrGoneDuringALookup();
    void usernameAndPassword();
    void tlsVerifiesTheCaAndTheHostName();
    void entitiesFollowTheSettings();
    void aClonedMachineIsToldOnce();
    void offlineAfterACleanEndAndAfterKill();
};

void BrokerTest::discoveryAndStatesAreRetained() {
    Broker broker;
    QVERIFY(broker.Start());
    Instance instance(ConfigFor(broker.port()));
    QVERIFY(instance.StartConnected());
    Watcher settle(broker.port(), std::string(kBase) + "/#");
    QVERIFY(settle.WaitSubscribed());
    QVERIFY(settle.WaitFor(std::string(kBase) + "/group/2/state", "Up"));

    // A client that comes later gets everything from the broker's store.
    Watcher late(broker.port());
    QVERIFY(late.WaitSubscribed());
    QTest::qWait(300);
    std::map<std::string, testing::SeenMessage> retained;
    for (const auto& message : late.Seen()) {
        if (message.retained)
            retained[message.topic] = message;
    }
    QCOMPARE(retained[std::string(kBase) + "/status"].payload, std::string("online"));
    const char* states[] = {"OFF", "OFF", "OFF", "ON", "OFF", "OFF", "ON", "OFF"};
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(retained[std::string(kBase) + "/line/" + std::to_string(i) + "/state"].payload,
                 std::string(states[i]));
    }
    QCOMPARE(retained[std::string(kBase) + "/group/1/state"].payload, std::string("Left"));

    // One device-based config, valid JSON, with what each component needs.
    int configs = 0;
    for (const auto& [topic, message] : retained)
        configs += topic.rfind("homeassistant/", 0) == 0 ? 1 : 0;
    QCOMPARE(configs, 1);
    bool ok = false;
    const QJsonObject config = ParsedObject(retained[kDeviceConfig].payload, ok);
    QVERIFY2(ok, retained[kDeviceConfig].payload.c_str());
    const QJsonObject device = config[QStringLiteral("dev")].toObject();
    QCOMPARE(device[QStringLiteral("ids")].toArray().first().toString(),
             QString::fromStdString(kNode));
    QCOMPARE(device[QStringLiteral("mdl")].toString(), QStringLiteral("simulated port 888"));
    for (const char* field : {"name", "mf", "sw"})
        QVERIFY(!device[QLatin1String(field)].toString().isEmpty());
    QCOMPARE(config[QStringLiteral("o")].toObject()[QStringLiteral("name")].toString(),
             QStringLiteral("Ostrel"));
    QCOMPARE(config[QStringLiteral("availability_topic")].toString(),
             QString::fromStdString(kBase + "/status"));
    struct Entity {
        const char* key;
        const char* platform;
        QStringList fields;
    };
    const Entity entities[] = {
        {"line0_switch", "switch", {"state_topic", "command_topic", "payload_on", "payload_off"}},
        {"line1_button", "button", {"command_topic", "payload_press"}},
        {"line1_binary_sensor", "binary_sensor", {"state_topic", "payload_on", "payload_off"}},
        {"line2_button", "button", {"command_topic", "payload_press"}},
        {"line2_binary_sensor", "binary_sensor", {"state_topic"}},
        {"line5_binary_sensor", "binary_sensor", {"state_topic"}},
        {"group1_select", "select", {"state_topic", "command_topic", "options"}},
        {"group2_select", "select", {"state_topic", "command_topic", "options"}},
    };
    const QJsonObject components = config[QStringLiteral("cmps")].toObject();
    QCOMPARE(components.size(), static_cast<int>(std::size(entities)));
    QSet<QString> uniqueIds;
    QSet<QString> names;
    for (const Entity& entity : entities) {
        const QJsonObject component = components[QLatin1String(entity.key)].toObject();
        QVERIFY2(!component.isEmpty(), entity.key);
        QCOMPARE(component[QStringLiteral("p")].toString(), QLatin1String(entity.platform));
        for (const QString& field :
             QStringList{"name", "unique_id", "default_entity_id"} + entity.fields)
            QVERIFY2(component.contains(field),
                     qPrintable(field + QStringLiteral(" in ") + entity.key));
        QVERIFY(!component.contains(QStringLiteral("object_id")));
        QVERIFY(component[QStringLiteral("default_entity_id")].toString().startsWith(
            QLatin1String(entity.platform) + QLatin1Char('.')));
        uniqueIds.insert(component[QStringLiteral("unique_id")].toString());
        names.insert(component[QStringLiteral("name")].toString());
    }
    QCOMPARE(uniqueIds.size(), static_cast<int>(std::size(entities)));
    QCOMPARE(names.size(), static_cast<int>(std::size(entities)));
    QCOMPARE(
        components[QStringLiteral("group1_select")].toObject()[QStringLiteral("options")].toArray(),
        QJsonArray({"Left", "Right"}));
    QCOMPARE(components[QStringLiteral("line1_button")]
                 .toObject()[QStringLiteral("payload_press")]
                 .toString(),
             QStringLiteral("PULSE"));
}

void BrokerTest::commandsDriveTheRegisterAsTheMouseDoes() {
    Broker broker;
    QVERIFY(broker.Start());
    // Each step by mouse and by MQTT; a momentary click is press + release.
    struct Step {
        const char* mouse;  // press, release or click
        int bit;
        const char* topic;  // under the base
        const char* payload;
    };
    const Step steps[] = {
        {"click", 0, "line/0/set", "ON"},        {"press", 1, "line/1/set", "PRESS"},
        {"release", 1, "line/1/set", "RELEASE"}, {"press", 2, "line/2/set", "PRESS"},
        {"release", 2, "line/2/set", "RELEASE"}, {"press", 2, "line/2/set", "PRESS"},
        {"release", 2, "line/2/set", "RELEASE"}, {"click", 4, "group/1/set", "Right"},
        {"click", 3, "group/1/set", "3"},        {"click", 3, "group/1/set", "Left"},
        {"click", 7, "group/2/set", "Down"},     {"click", 5, "line/5/set", "x"},
        {"click", 0, "line/0/set", "TOGGLE"},    {"click", 0, "line/0/set", "toggle"},
        {"click", 0, "line/0/set", "OFF"},
    };
    std::vector<std::string> byMouse;
    {
        Instance mouse(std::nullopt);
        mouse.Start();
        for (const Step& step : steps) {
            QPushButton* button = mouse.Button(step.bit);
            if (std::string(step.mouse) == "press") {
                QTest::mousePress(button, Qt::LeftButton);
            } else if (std::string(step.mouse) == "release") {
                QTest::mouseRelease(button, Qt::LeftButton);
            } else if (step.bit < 6) {
                QTest::mouseClick(button, Qt::LeftButton);
            } else {
                mouse.program->core().Click(step.bit, ActionSource::Mouse);  // bits 6, 7: no button
            }
            testing::WaitForQueuedEvents();
            byMouse.push_back(mouse.Snapshot());
        }
    }
    Instance remote(ConfigFor(broker.port()));
    QVERIFY(remote.StartConnected());
    Watcher watcher(broker.port(), std::string(kBase) + "/#");
    QVERIFY(watcher.WaitSubscribed());
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        const std::string topic = std::string(kBase) + "/" + step.topic;
        const std::size_t before = watcher.Seen().size();
        watcher.Publish(topic, step.payload);
        // The command is through once the watcher has its own echo.
        QVERIFY(QTest::qWaitFor([&] {
            const auto seen = watcher.Seen();
            for (std::size_t j = before; j < seen.size(); ++j) {
                if (seen[j].topic == topic)
                    return true;
            }
            return false;
        }));
        QTRY_COMPARE_WITH_TIMEOUT(remote.Snapshot(), byMouse[i], 3000);
        // The state topics tell the indicators as read back.
        for (int bit = 0; bit < 8; ++bit) {
            const bool lit = (remote.Indicators() >> bit) & 1;
            QVERIFY(watcher.WaitFor(std::string(kBase) + "/line/" + std::to_string(bit) + "/state",
                                    lit ? "ON" : "OFF", 3000));
        }
    }
    QVERIFY(watcher.WaitFor(std::string(kBase) + "/group/2/state", "Down"));
    QVERIFY(watcher.WaitFor(std::string(kBase) + "/group/1/state", "Left"));

    // PULSE raises the momentary line, then lowers it; the state shows both.
    watcher.Forget();
    watcher.Publish(std::string(kBase) + "/line/1/set", "PULSE 300");
    QVERIFY(watcher.WaitFor(std::string(kBase) + "/line/1/state", "ON"));
    QVERIFY(remote.Register() & 2);
    QVERIFY(watcher.WaitFor(std::string(kBase) + "/line/1/state", "OFF"));
    QCOMPARE(remote.Register() & 2, 0);

    // A mouse click, whoever else is listening, reaches the state topic.
    QTest::mouseClick(remote.Button(0), Qt::LeftButton);
    QVERIFY(watcher.WaitFor(std::string(kBase) + "/line/0/state", "ON"));
}

void BrokerTest::aLineHeldByTheMouseAndByMqttGoesLowWhenTheLastLetsGo() {
    Broker broker;
    QVERIFY(broker.Start());
    Instance remote(ConfigFor(broker.port()));
    QVERIFY(remote.StartConnected());
    Watcher watcher(broker.port(), std::string(kBase) + "/#");
    QVERIFY(watcher.WaitSubscribed());
    const std::string set = std::string(kBase) + "/line/1/set";
    const auto held = [&] { return remote.program->core().isHeldBy(1, ActionSource::Mqtt); };

    // The mouse lets go first: MQTT keeps the momentary line up.
    QTest::mousePress(remote.Button(1), Qt::LeftButton);
    watcher.Publish(set, "PRESS");
    QTRY_VERIFY(held());
    QTest::mouseRelease(remote.Button(1), Qt::LeftButton);
    QVERIFY(remote.Register() & 2);
    watcher.Publish(set, "RELEASE");
    QTRY_VERIFY(!held());
    QCOMPARE(remote.Register() & 2, 0);

    // MQTT lets go first: the mouse keeps it up.
    watcher.Publish(set, "PRESS");
    QTRY_VERIFY(held());
    QTest::mousePress(remote.Button(1), Qt::LeftButton);
    watcher.Publish(set, "RELEASE");
    QTRY_VERIFY(!held());
    QVERIFY(remote.Register() & 2);
    QTest::mouseRelease(remote.Button(1), Qt::LeftButton);
    QCOMPARE(remote.Register() & 2, 0);

    // The broker goes away: what MQTT held is let go of, the mouse's hold
    // of line 2 (latched) is not.
    watcher.Publish(set, "PRESS");
    QTRY_VERIFY(held());
    QTest::mousePress(remote.Button(2), Qt::LeftButton);
    QCOMPARE(remote.Register() & 6, 6);
    broker.Stop();
    QTRY_VERIFY_WITH_TIMEOUT(!held(), 10000);
    QCOMPARE(remote.Register() & 6, 4);
    QTest::mouseRelease(remote.Button(2), Qt::LeftButton);
    QCOMPARE(remote.Register() & 4, 0);
}

void BrokerTest::badMessagesChangeNothing() {
    Broker broker;
    QVERIFY(broker.Start());
    StderrCapture said;
    Instance instance(ConfigFor(broker.port()));
    QVERIFY(instance.StartConnected());
    Watcher watcher(broker.port(), std::string(kBase) + "/#");
    QVERIFY(watcher.WaitSubscribed());
    const std::string before = instance.Snapshot();
    struct Bad {
        const char* topic;
        std::string payload;
    };
    const Bad bad[] = {
        {"line/0/set", "FLIP"},
        {"line/0/set", ""},
        {"line/0/set", std::string("\0\xff\xfe", 3)},
        {"line/1/set", "ON"},
        {"line/1/set", "PULSE -3"},
        {"line/1/set", "PULSE 3600001"},
        {"line/3/set", "ON"},
        {"line/5/set", "TOGGLE"},
        {"line/8/set", "ON"},
        {"line/x/set", "ON"},
        {"group/1/set", "Nowhere"},
        {"group/1/set", "0"},
        {"group/3/set", "1"},
        {"group/9/set", "1"},
        {"line/0/set", std::string(100000, 'A')},
    };
    for (const Bad& message : bad) {
        const std::string topic = std::string(kBase) + "/" + message.topic;
        const int lines = said.Count("MQTT: ignored");
        watcher.Publish(topic, message.payload);
        QVERIFY2(QTest::qWaitFor([&] { return said.Count("MQTT: ignored") == lines + 1; }, 5000),
                 topic.c_str());
        QTest::qWait(50);
        QCOMPARE(said.Count("MQTT: ignored"), lines + 1);
        QCOMPARE(instance.Snapshot(), before);
    }
    QVERIFY(instance.connected());
}

void BrokerTest::storedCommandsAreNeverRun() {
    Broker broker;
    QVERIFY(broker.Start());
    Watcher watcher(broker.port(), std::string(kBase) + "/#");
    QVERIFY(watcher.WaitSubscribed());
    const std::string topic = std::string(kBase) + "/line/0/set";
    watcher.Publish(topic, "ON", true);
    QVERIFY(watcher.WaitFor(topic, "ON"));
    StderrCapture said;
    Instance instance(ConfigFor(broker.port()));
    QVERIFY(instance.StartConnected());
    QTRY_COMPARE(said.Count("MQTT: ignored a retained command on " + topic), 1);
    QVERIFY(watcher.WaitFor(std::string(kBase) + "/line/0/state", "OFF"));
    QCOMPARE(instance.Register() & 1, 0);
}

void BrokerTest::reconnectsAndRepublishesAfterABrokerRestart() {
    Broker broker;
    QVERIFY(broker.Start());
    StderrCapture said;
    Instance instance(ConfigFor(broker.port()));
    QVERIFY(instance.StartConnected());
    QTest::mouseClick(instance.Button(0), Qt::LeftButton);
    broker.Stop();
    QTRY_VERIFY_WITH_TIMEOUT(!instance.connected(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(said.Count("lost the connection to the broker"), 1, 5000);
    // Clicks go on while the broker is away.
    QTest::mouseClick(instance.Button(4), Qt::LeftButton);
    QCOMPARE(instance.Register(), 0x51);
    QVERIFY(broker.Start());  // the same port, an empty store
    QTRY_VERIFY_WITH_TIMEOUT(instance.connected(), 15000);
    Watcher late(broker.port());
    QVERIFY(late.WaitSubscribed());
    QVERIFY(late.WaitFor(std::string(kBase) + "/status", "online"));
    QVERIFY(late.WaitFor(std::string(kBase) + "/line/0/state", "ON"));
    QVERIFY(late.WaitFor(std::string(kBase) + "/group/1/state", "Right"));
    QVERIFY(late.Last(kDeviceConfig).has_value());
    QCOMPARE(said.Count("connected to the broker"), 2);
    QCOMPARE(said.Count("lost the connection"), 1);
}

void BrokerTest::brokerAbsentAtLaunch() {
    Broker broker;  // not started yet
    StderrCapture said;
    Instance instance(ConfigFor(broker.port()));
    instance.Start();
    QVERIFY(instance.program->mainWindow().isVisible());
    // The window works meanwhile.
    QTest::mouseClick(instance.Button(0), Qt::LeftButton);
    QCOMPARE(instance.Register() & 1, 1);
    QTRY_COMPARE_WITH_TIMEOUT(
        said.Count("cannot reach the broker 127.0.0.1:" + std::to_string(broker.port())), 1, 5000);
    QTest::qWait(1500);  // a retry or two: said once
    QCOMPARE(said.Count("cannot reach the broker"), 1);
    QVERIFY(broker.Start());
    QTRY_VERIFY_WITH_TIMEOUT(instance.connected(), 15000);
    Watcher late(broker.port());
    QVERIFY(late.WaitSubscribed());
    QVERIFY(late.WaitFor(std::string(kBase) + "/line/0/state", "ON"));
}

void BrokerTest::aHostNameIsLookedUpInTheBackground() {
    StderrCapture said;
    mqtt::Config config = ConfigFor(testing::FreeLoopbackPort());
    config.host = "no-such-broker.invalid";
    Instance instance(config);
    instance.Start();
    QTRY_COMPARE_WITH_TIMEOUT(
        said.Count("MQTT: cannot find the broker's host no-such-broker.invalid"), 1, 15000);
    QTest::mouseClick(instance.Button(0), Qt::LeftButton);
    QCOMPARE(instance.Register() & 1, 1);
    QVERIFY(!instance.connected());
}

void BrokerTest::aHostNameThatIsFoundIsConnectedTo() {
    Broker broker;
    QVERIFY(broker.Start());
    // Names that are no address written out, so the bridge looks them up:
    // "127.1" (found without a name server), and the machine's own name
    // where its hosts file gives it the broker's address.
    std::vector<std::string> hosts = {"127.1"};
    char own[256] = {};
    if (::gethostname(own, sizeof own - 1) == 0 && FirstAddressIsLoopback(own))
        hosts.emplace_back(own);
    for (const std::string& host : hosts) {
        StderrCapture said;
        mqtt::Config config = ConfigFor(broker.port());
        config.host = host;
        Instance instance(config);
        instance.Start();
        QTRY_VERIFY2_WITH_TIMEOUT(instance.connected(), host.c_str(), 10000);
        QCOMPARE(said.Count("MQTT: connected to the broker " + host + ":" +
                            std::to_string(broker.port())),
                 1);
    }
}

void BrokerTest::stoppedOrGoneDuringALookup() {
    Broker broker;
    QVERIFY(broker.Start());
    mqtt::Config config = ConfigFor(broker.port());
    config.host = "127.1";
    Instance instance(std::nullopt);
    instance.Start();
    const auto guard = [](const std::function<void()>& body) {
        body();
        return true;
    };
    std::vector<std::string> said;
    const auto log = [&said](const std::string& line) { said.push_back(line); };
    // Its answer comes through the event loop, so each lookup is still
    // running when the bridge is stopped or goes.
    MqttBridge stopped(config, instance.program->core(), guard, log);
    stopped.Start();
    stopped.Stop();
    for (int i = 0; i < 20; ++i) {
        MqttBridge gone(config, instance.program->core(), guard, log);
        gone.Start();
    }
    // One that is kept connects as ever, meanwhile.
    MqttBridge kept(config, instance.program->core(), guard, log);
    kept.Start();
    QTRY_VERIFY_WITH_TIMEOUT(kept.isConnected(), 10000);
    QTest::qWait(500);
    QVERIFY(!stopped.isConnected());
    QCOMPARE(said,
             std::vector<std::string>{"connected to the broker 127.1:" +
                                      std::to_string(broker.port()) + ", base topic " + kBase});
}

void BrokerTest::usernameAndPassword() {
    Broker broker(Broker::Kind::Password);
    QVERIFY(broker.Start());
    for (const bool right : {false, true}) {
        StderrCapture said;
        mqtt::Config config = ConfigFor(broker.port());
        config.username = "ha";
        config.passwordFile = "/unused";
        config.password = right ? "right" : "wrong";
        Instance instance(config);
        instance.Start();
        if (right) {
            QTRY_VERIFY_WITH_TIMEOUT(instance.connected(), 10000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(said.Count("refused the connection"), 1, 10000);
            QTest::qWait(1500);
            QVERIFY(!instance.connected());
            QCOMPARE(said.Count("refused the connection"), 1);
        }
    }
}

void BrokerTest::tlsVerifiesTheCaAndTheHostName() {
    Broker broker(Broker::Kind::Tls);
    QVERIFY(broker.Start());
    struct Row {
        const char* what;
        const char* host;
        bool rightCa;
        const char* reason;  // what is said, every time; "" when it connects
    };
    const Row rows[] = {
        {"another CA", "localhost", false, "(the broker's certificate is refused: "},
        {"the CA and the name", "localhost", true, ""},
        {"a name the certificate does not hold", "127.0.0.1", true,
         "(the broker's certificate does not name the host 127.0.0.1); trying again"},
    };
    for (const Row& row : rows) {
        // The reason is found the same way however the handshake's failure
        // reaches the bridge: tried a few times.
        for (int attempt = 0; attempt < 3; ++attempt) {
            StderrCapture said;
            mqtt::Config config = ConfigFor(broker.port());
            config.host = row.host;
            config.caFile =
                (row.rightCa ? broker.caFile() : broker.File(QStringLiteral("other.pem")))
                    .toStdString();
            Instance instance(config);
            instance.Start();
            if (*row.reason == '\0') {
                QTRY_VERIFY_WITH_TIMEOUT(instance.connected(), 10000);
                continue;
            }
            QTRY_VERIFY2_WITH_TIMEOUT(said.Count("MQTT: ") >= 1,
                                      (std::string(row.what) + said.Text()).c_str(), 15000);
            QTest::qWait(300);
            QVERIFY2(!instance.connected(), row.what);
            QVERIFY2(said.Count(std::string("MQTT: cannot reach the broker ") + row.host + ":" +
                                std::to_string(broker.port()) + " " + row.reason) == 1,
                     (std::string(row.what) + ": " + said.Text()).c_str());
            QVERIFY2(said.Count("handshake") == 0 && said.Count("connection was lost") == 0,
                     said.Text().c_str());
        }
    }
}

void BrokerTest::entitiesFollowTheSettings() {
    Broker broker;
    QVERIFY(broker.Start());
    Watcher watcher(broker.port(), "#");
    QVERIFY(watcher.WaitSubscribed());
    // What an earlier version left: its base topic's status and a state,
    // and a single-component config of its node; and one under this node.
    const std::string oldStatus = "ostrel/simulated888/status";
    const std::string oldState = "ostrel/simulated888/line/0/state";
    const std::string oldConfig = "homeassistant/switch/ostrel_simulated888/line5/config";
    const std::string ownOld = "homeassistant/switch/" + kNode + "/line0/config";
    for (const std::string& topic : {oldStatus, oldState, oldConfig, ownOld})
        watcher.Publish(topic, "{\"name\":\"old\"}", true);
    QVERIFY(watcher.WaitFor(ownOld, "{\"name\":\"old\"}"));
    QTemporaryDir state;
    StderrCapture said;
    mqtt::Config config = ConfigFor(broker.port());
    config.stateHome = state.path().toStdString();
    std::vector<std::string> ownOldPayloads;
    {
        Instance instance(config);
        QVERIFY(instance.StartConnected());
        for (const std::string& topic : {oldStatus, oldState, oldConfig, ownOld})
            QVERIFY2(watcher.WaitFor(topic, ""), topic.c_str());
        QCOMPARE(said.Count("MQTT: emptied what this box published earlier under "
                            "ostrel/simulated888 (Home Assistant node ostrel_simulated888)"),
                 1);
        // The config of this node was moved into the device the documented way.
        for (const auto& message : watcher.Seen()) {
            if (message.topic == ownOld)
                ownOldPayloads.push_back(message.payload);
        }
        QCOMPARE(ownOldPayloads,
                 (std::vector<std::string>{"{\"name\":\"old\"}", mqtt::kMigrateDiscovery, ""}));
        QVERIFY(watcher.Last(kDeviceConfig).value_or("") != "");

        // Bit 0 becomes momentary, group 2 goes: the device's components follow.
        ConfigFile changed = SampleSettings();
        changed.Mode(0, 2).Mode(6, 0).Mode(7, 0);
        instance.WriteSettings(changed);
        watcher.Forget();
        instance.Reactivate();
        const auto components = [&] {
            bool ok = false;
            return ParsedObject(watcher.Last(kDeviceConfig).value_or(""),
                                ok)[QStringLiteral("cmps")]
                .toObject();
        };
        QTRY_VERIFY(components().contains(QStringLiteral("line0_button")));
        QVERIFY(components().contains(QStringLiteral("line0_binary_sensor")));
        QVERIFY(components().contains(QStringLiteral("line6_binary_sensor")));
        QVERIFY(!components().contains(QStringLiteral("line0_switch")));
        QVERIFY(!components().contains(QStringLiteral("group2_select")));
        QVERIFY(watcher.WaitFor(kBase + "/group/2/state", ""));

        // Home Assistant coming online asks for the config again.
        watcher.Forget();
        watcher.Publish("homeassistant/status", "online");
        QTRY_VERIFY_WITH_TIMEOUT(watcher.Last(kDeviceConfig).has_value(), 5000);
    }
    // The next run remembers: nothing is emptied again.
    watcher.Publish(oldStatus, "online", true);
    QVERIFY(watcher.WaitFor(oldStatus, "online"));
    Instance again(config);
    QVERIFY(again.StartConnected());
    QVERIFY(watcher.WaitFor(kBase + "/status", "online"));
    QTest::qWait(500);
    QCOMPARE(watcher.Last(oldStatus), std::optional<std::string>("online"));
    QCOMPARE(said.Count("MQTT: emptied what this box published earlier"), 1);
}

void BrokerTest::aClonedMachineIsToldOnce() {
    Broker broker;
    QVERIFY(broker.Start());
    Instance instance(std::nullopt);
    instance.Start();
    const auto guard = [](const std::function<void()>& body) {
        body();
        return true;
    };
    // Two boxes from one disk image: one client id, each taking the other's
    // session as it connects.
    mqtt::Config config = ConfigFor(broker.port());
    config.clientId = "ostrel-box1-simulated888";
    config.stateHome = SharedStateHome();
    config.discovery = false;
    std::vector<std::string> first;
    std::vector<std::string> second;
    MqttBridge one(config, instance.program->core(), guard,
                   [&](const std::string& line) { first.push_back(line); });
    MqttBridge two(config, instance.program->core(), guard,
                   [&](const std::string& line) { second.push_back(line); });
    one.Start();
    QTRY_VERIFY_WITH_TIMEOUT(one.isConnected(), 10000);
    two.Start();
    const auto told = [](const std::vector<std::string>& said) {
        return std::count_if(said.begin(), said.end(), [](const std::string& line) {
            return line.find(
                       "keeps ending the session soon after accepting it: another client is "
                       "likely using the client id \"ostrel-box1-simulated888\"") !=
                       std::string::npos &&
                   line.find("systemd-machine-id-setup") != std::string::npos;
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(told(first) + told(second) >= 1, 30000);
    QTest::qWait(3000);  // more of the same: said once each
    QVERIFY(told(first) <= 1 && told(second) <= 1);
}

void BrokerTest::offlineAfterACleanEndAndAfterKill() {
    Broker broker;
    QVERIFY(broker.Start());
    Watcher watcher(broker.port(), std::string(kBase) + "/status");
    QVERIFY(watcher.WaitSubscribed());
    {
        Instance instance(ConfigFor(broker.port()));
        QVERIFY(instance.StartConnected());
        QVERIFY(watcher.WaitFor(std::string(kBase) + "/status", "online"));
        instance.program->mainWindow().close();  // as the user closes it
    }
    QVERIFY(watcher.WaitFor(std::string(kBase) + "/status", "offline"));

    // The built program, killed: the broker says offline for it.
    QTemporaryDir dir;
    ::chmod(dir.path().toLocal8Bit().constData(), 0700);
    SampleSettings().WriteTo(dir.filePath(QStringLiteral("ostrel.cfg")).toStdString());
    QFile conf(dir.filePath(QStringLiteral("mqtt.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(QStringLiteral("host = 127.0.0.1\nport = %1\n").arg(broker.port()).toUtf8());
    conf.close();
    QVERIFY(conf.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    program.start(QStringLiteral(OSTREL_PROGRAM),
                  {QStringLiteral("--port"), QStringLiteral("simulated"), QStringLiteral("--mqtt"),
                   conf.fileName()});
    QVERIFY(program.waitForStarted());
    QVERIFY(watcher.WaitFor(std::string(kBase) + "/status", "online"));
    program.kill();
    program.waitForFinished();
    QVERIFY(watcher.WaitFor(std::string(kBase) + "/status", "offline"));
}

}  // namespace ostrel::testing

QTEST_MAIN(ostrel::testing::BrokerTest)
#include "broker_test.moc"
