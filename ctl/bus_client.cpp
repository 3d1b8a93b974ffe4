#include "ctl/bus_client.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "control/instance_names.h"
#include "ctl/ctl.h"

namespace ostrel::ctl {

namespace {

constexpr char kDaemon[] = "org.freedesktop.DBus";
constexpr char kDaemonPath[] = "/org/freedesktop/DBus";

// An sd_bus_error that frees itself.
struct BusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    BusError() = default;
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&error); }
};

std::string Text(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

[[noreturn]] void BadReply(int error) {
    throw Failure{kRuntimeError,
                  "Ostrel's reply was not understood: " + std::string(std::strerror(-error))};
}

// Whether `busName` has an owner now; false when the bus cannot tell.
bool HasOwner(sd_bus* bus, const std::string& busName) {
    BusError error;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus, kDaemon, kDaemonPath, kDaemon, "NameHasOwner", &error.error, &reply,
                           "s", busName.c_str()) < 0)
        return false;
    const MessagePtr owned(reply);
    int has = 0;
    return sd_bus_message_read(reply, "b", &has) >= 0 && has != 0;
}

}  // namespace

void BusUnref::operator()(sd_bus* bus) const noexcept {
    sd_bus_flush_close_unref(bus);
}

void MessageUnref::operator()(sd_bus_message* message) const noexcept {
    sd_bus_message_unref(message);
}

BusPtr OpenSessionBus() {
    sd_bus* bus = nullptr;
    const int result = sd_bus_open_user(&bus);
    if (result < 0) {
        throw Failure{kNotRunning, "no D-Bus session bus, so no Ostrel to reach (" +
                                       std::string(std::strerror(-result)) + ")"};
    }
    return BusPtr(bus);
}

std::vector<std::string> ListNames(sd_bus* bus) {
    BusError error;
    sd_bus_message* reply = nullptr;
    const int result = sd_bus_call_method(bus, kDaemon, kDaemonPath, kDaemon, "ListNames",
                                          &error.error, &reply, "");
    if (result < 0) {
        throw Failure{kNotRunning,
                      "cannot list the session bus's names: " + Text(error.error.message != nullptr
                                                                         ? error.error.message
                                                                         : std::strerror(-result))};
    }
    const MessagePtr owned(reply);
    return ReadStrings(reply);
}

Instance::Instance(sd_bus* bus, std::string busName, std::string gone)
    : m_bus(bus), m_busName(std::move(busName)), m_gone(std::move(gone)) {}

MessagePtr Instance::Call(const char* method, const Append& append, std::uint64_t timeoutUs) const {
    sd_bus_message* call = nullptr;
    int result = sd_bus_message_new_method_call(m_bus, &call, m_busName.c_str(),
                                                control::kObjectPath, control::kInterface, method);
    if (result < 0)
        BadReply(result);
    const MessagePtr owned(call);
    if (append && (result = append(call)) < 0)
        BadReply(result);
    BusError error;
    sd_bus_message* reply = nullptr;
    result = sd_bus_call(m_bus, call, timeoutUs, &error.error, &reply);
    if (result < 0)
        Fail(error.error.name, error.error.message, result);
    return MessagePtr(reply);
}

void Instance::Fail(const char* name, const char* message, int error) const {
    const std::string_view said = name == nullptr ? std::string_view() : name;
    if (said == SD_BUS_ERROR_INVALID_ARGS)
        throw Failure{kUsage, Text(message)};
    if (said == SD_BUS_ERROR_SERVICE_UNKNOWN || said == SD_BUS_ERROR_NAME_HAS_NO_OWNER ||
        said == SD_BUS_ERROR_DISCONNECTED || error == -ECONNRESET || error == -ENOTCONN)
        throw Failure{kNotRunning, m_gone};
    if (said == SD_BUS_ERROR_NO_REPLY || said == SD_BUS_ERROR_TIMEOUT ||
        said == "org.freedesktop.DBus.Error.TimedOut" || error == -ETIMEDOUT) {
        // The bus says so when the program ends before its reply (the line
        // of a pulse then released with the program), and after the timeout
        // when it does not answer at all (a stopped process).
        throw Failure{kNotRunning, HasOwner(m_bus, m_busName)
                                       ? "Ostrel did not answer in time; is its process stopped?"
                                       : "Ostrel ended before it answered"};
    }
    if (said == control::kNoWebPageErrorName)
        throw Failure{kNotRunning, Text(message)};
    if (said == control::kRuntimeErrorName)
        throw Failure{kRuntimeError, "run-time error " + Text(message)};
    const std::string text = Text(message);
    throw Failure{kRuntimeError, !text.empty()   ? text
                                 : !said.empty() ? std::string(said)
                                                 : std::string(std::strerror(-error))};
}

std::uint8_t ReadByte(sd_bus_message* reply) {
    std::uint8_t byte = 0;
    if (const int result = sd_bus_message_read(reply, "y", &byte); result < 0)
        BadReply(result);
    return byte;
}

std::string ReadString(sd_bus_message* reply) {
    const char* text = nullptr;
    if (const int result = sd_bus_message_read(reply, "s", &text); result < 0)
        BadReply(result);
    return Text(text);
}

std::vector<std::string> ReadStrings(sd_bus_message* reply) {
    int result = sd_bus_message_enter_container(reply, 'a', "s");
    if (result < 0)
        BadReply(result);
    std::vector<std::string> strings;
    const char* text = nullptr;
    while ((result = sd_bus_message_read(reply, "s", &text)) > 0)
        strings.emplace_back(text);
    if (result < 0 || (result = sd_bus_message_exit_container(reply)) < 0)
        BadReply(result);
    return strings;
}

std::vector<std::int32_t> ReadInts(sd_bus_message* reply) {
    const void* data = nullptr;
    std::size_t size = 0;
    if (const int result = sd_bus_message_read_array(reply, 'i', &data, &size); result < 0)
        BadReply(result);
    const auto* first = static_cast<const std::int32_t*>(data);
    return std::vector<std::int32_t>(first, first + size / sizeof(std::int32_t));
}

}  // namespace ostrel::ctl
