#include "web/microhttpd_library.h"

#include <dlfcn.h>

#include <string_view>

#include "base/runtime_error.h"

namespace ostrel::web {

namespace {

constexpr std::string_view kInstall = ": install the libmicrohttpd12 package";

template <typename Function>
void Find(void* handle, const std::string& library, const char* symbol, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(handle, symbol));
    if (function == nullptr) {
        throw RuntimeError(ErrorCode::FileNotFound,
                           "the HTTP library " + Quoted(library) + " lacks " + symbol +
                               " (too old a version?)" + std::string(kInstall));
    }
}

}  // namespace

MicrohttpdLibrary::MicrohttpdLibrary(const std::string& name) {
    m_handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr) {
        const char* why = ::dlerror();
        throw RuntimeError(ErrorCode::FileNotFound,
                           "cannot load the HTTP library " + Quoted(name) + " (" +
                               (why != nullptr ? why : "not found") + ")" + std::string(kInstall));
    }
    try {
        MicrohttpdFunctions& f = m_functions;
        Find(m_handle, name, "MHD_start_daemon", f.start_daemon);
        Find(m_handle, name, "MHD_stop_daemon", f.stop_daemon);
        Find(m_handle, name, "MHD_run", f.run);
        Find(m_handle, name, "MHD_get_timeout", f.get_timeout);
        Find(m_handle, name, "MHD_get_daemon_info", f.get_daemon_info);
        Find(m_handle, name, "MHD_lookup_connection_value", f.lookup_connection_value);
        Find(m_handle, name, "MHD_get_connection_info", f.get_connection_info);
        Find(m_handle, name, "MHD_create_response_from_buffer", f.create_response_from_buffer);
        Find(m_handle, name, "MHD_create_response_from_callback", f.create_response_from_callback);
        Find(m_handle, name, "MHD_add_response_header", f.add_response_header);
        Find(m_handle, name, "MHD_queue_response", f.queue_response);
        Find(m_handle, name, "MHD_destroy_response", f.destroy_response);
        Find(m_handle, name, "MHD_suspend_connection", f.suspend_connection);
        Find(m_handle, name, "MHD_resume_connection", f.resume_connection);
        Find(m_handle, name, "MHD_is_feature_supported", f.is_feature_supported);
    } catch (...) {
        ::dlclose(m_handle);
        throw;
    }
}

MicrohttpdLibrary::~MicrohttpdLibrary() {
    ::dlclose(m_handle);
}

const MicrohttpdFunctions& MicrohttpdLibrary::Shared() {
    // Made once, on the heap: the page may outlive static destruction.
    static const MicrohttpdLibrary* const library = new MicrohttpdLibrary();
    return library->functions();
}

}  // namespace ostrel::web
