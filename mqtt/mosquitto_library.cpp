#include "mqtt/mosquitto_library.h"

#include <dlfcn.h>

#include <string_view>

#include "base/runtime_error.h"

namespace ostrel::mqtt {

namespace {

constexpr std::string_view kInstall = ": install the libmosquitto1 package";

template <typename Function>
void Find(void* handle, const std::string& library, const char* symbol, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(handle, symbol));
    if (function == nullptr) {
        throw RuntimeError(ErrorCode::FileNotFound,
                           "the MQTT library " + Quoted(library) + " lacks " + symbol +
                               " (too old a version?)" + std::string(kInstall));
    }
}

}  // namespace

MosquittoLibrary::MosquittoLibrary(const std::string& name) {
    m_handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        const char* why = ::dlerror();
        throw RuntimeError(ErrorCode::FileNotFound,
                           "cannot load the MQTT library " + Quoted(name) + " (" +
                               (why != nullptr ? why : "not found") + ")" + std::string(kInstall));
    }
    try {
        MosquittoFunctions& f = m_functions;
        Find(m_handle, name, "mosquitto_lib_init", f.lib_init);
        Find(m_handle, name, "mosquitto_new", f.create);
        Find(m_handle, name, "mosquitto_destroy", f.destroy);
        Find(m_handle, name, "mosquitto_int_option", f.int_option);
        Find(m_handle, name, "mosquitto_max_inflight_messages_set", f.max_inflight_messages_set);
        Find(m_handle, name, "mosquitto_connect_callback_set", f.connect_callback_set);
        Find(m_handle, name, "mosquitto_disconnect_callback_set", f.disconnect_callback_set);
        Find(m_handle, name, "mosquitto_message_callback_set", f.message_callback_set);
        Find(m_handle, name, "mosquitto_publish_callback_set", f.publish_callback_set);
        Find(m_handle, name, "mosquitto_log_callback_set", f.log_callback_set);
        Find(m_handle, name, "mosquitto_ssl_get", f.ssl_get);
        Find(m_handle, name, "mosquitto_will_set", f.will_set);
        Find(m_handle, name, "mosquitto_username_pw_set", f.username_pw_set);
        Find(m_handle, name, "mosquitto_tls_set", f.tls_set);
        Find(m_handle, name, "mosquitto_tls_opts_set", f.tls_opts_set);
        Find(m_handle, name, "mosquitto_tls_insecure_set", f.tls_insecure_set);
        Find(m_handle, name, "mosquitto_connect_async", f.connect_async);
        Find(m_handle, name, "mosquitto_disconnect", f.disconnect);
        Find(m_handle, name, "mosquitto_loop_read", f.loop_read);
        Find(m_handle, name, "mosquitto_loop_write", f.loop_write);
        Find(m_handle, name, "mosquitto_loop_misc", f.loop_misc);
        Find(m_handle, name, "mosquitto_socket", f.socket);
        Find(m_handle, name, "mosquitto_want_write", f.want_write);
        Find(m_handle, name, "mosquitto_publish", f.publish);
        Find(m_handle, name, "mosquitto_subscribe", f.subscribe);
        Find(m_handle, name, "mosquitto_strerror", f.strerror);
        Find(m_handle, name, "mosquitto_connack_string", f.connack_string);
    } catch (...) {
        ::dlclose(m_handle);
        throw;
    }
}

MosquittoLibrary::~MosquittoLibrary() {
    ::dlclose(m_handle);
}

const MosquittoFunctions& MosquittoLibrary::Shared() {
    // Made once, on the heap: clients may outlive static destruction.
    static const MosquittoLibrary* const library = [] {
        auto* opened = new MosquittoLibrary();
        opened->m_functions.lib_init();
        return opened;
    }();
    return library->functions();
}

}  // namespace ostrel::mqtt
