#pragma once
// libmosquitto, opened at run time: the programs load it only when a bridge
// is made (an MQTT configuration), so that a launch without one does not
// load it and the TLS libraries it needs. The header gives the functions'
// types; the bridge calls them through this table.

#include <mosquitto.h>

#include <string>

namespace ostrel::mqtt {

// The library's name as the package libmosquitto1 installs it.
inline constexpr const char* kMosquittoLibrary = "libmosquitto.so.1";

// The functions the bridge calls, named after mosquitto_<name>
// (mosquitto_new is `create`).
struct MosquittoFunctions {
    decltype(&mosquitto_lib_init) lib_init = nullptr;
    decltype(&mosquitto_new) create = nullptr;
    decltype(&mosquitto_destroy) destroy = nullptr;
    decltype(&mosquitto_int_option) int_option = nullptr;
    decltype(&mosquitto_max_inflight_messages_set) max_inflight_messages_set = nullptr;
    decltype(&mosquitto_connect_callback_set) connect_callback_set = nullptr;
    decltype(&mosquitto_disconnect_callback_set) disconnect_callback_set = nullptr;
    decltype(&mosquitto_message_callback_set) message_callback_set = nullptr;
    decltype(&mosquitto_publish_callback_set) publish_callback_set = nullptr;
    decltype(&mosquitto_log_callback_set) log_callback_set = nullptr;
    decltype(&mosquitto_ssl_get) ssl_get = nullptr;
    decltype(&mosquitto_will_set) will_set = nullptr;
    decltype(&mosquitto_username_pw_set) username_pw_set = nullptr;
    decltype(&mosquitto_tls_set) tls_set = nullptr;
    decltype(&mosquitto_tls_opts_set) tls_opts_set = nullptr;
    decltype(&mosquitto_tls_insecure_set) tls_insecure_set = nullptr;
    decltype(&mosquitto_connect_async) connect_async = nullptr;
    decltype(&mosquitto_disconnect) disconnect = nullptr;
    decltype(&mosquitto_loop_read) loop_read = nullptr;
    decltype(&mosquitto_loop_write) loop_write = nullptr;
    decltype(&mosquitto_loop_misc) loop_misc = nullptr;
    decltype(&mosquitto_socket) socket = nullptr;
    decltype(&mosquitto_want_write) want_write = nullptr;
    decltype(&mosquitto_publish) publish = nullptr;
    decltype(&mosquitto_subscribe) subscribe = nullptr;
    decltype(&mosquitto_strerror) strerror = nullptr;
    decltype(&mosquitto_connack_string) connack_string = nullptr;
};

class MosquittoLibrary {
public:
    // Opens `name` (dlopen, bound at once, its symbols kept to itself) and
    // finds every function. Throws RuntimeError 53 (File not found) naming
    // the library, or the function it lacks, and the package to install.
    explicit MosquittoLibrary(const std::string& name = kMosquittoLibrary);
    // Closes the library; nothing of it may be in use any more.
    ~MosquittoLibrary();
    MosquittoLibrary(const MosquittoLibrary&) = delete;
    MosquittoLibrary& operator=(const MosquittoLibrary&) = delete;

    const MosquittoFunctions& functions() const noexcept { return m_functions; }

    // The process's one libmosquitto, opened and initialised (lib_init) at
    // the first call and never closed; a failed opening throws as the
    // constructor does, and the next call tries again.
    static const MosquittoFunctions& Shared();

private:
    void* m_handle = nullptr;
    MosquittoFunctions m_functions;
};

}  // namespace ostrel::mqtt
