#pragma once
// libmicrohttpd, opened at run time: the programs load it only when the page
// is configured, so that a launch without one neither loads it nor the TLS
// libraries it needs. The header gives the functions' types; the page calls
// them through this table.

#include <microhttpd.h>

#include <string>

namespace ostrel::web {

// The library's name as the package libmicrohttpd12 installs it.
inline constexpr const char* kMicrohttpdLibrary = "libmicrohttpd.so.12";

// The functions the page calls, named after MHD_<name>.
struct MicrohttpdFunctions {
    decltype(&MHD_start_daemon) start_daemon = nullptr;
    decltype(&MHD_stop_daemon) stop_daemon = nullptr;
    decltype(&MHD_run) run = nullptr;
    decltype(&MHD_get_timeout) get_timeout = nullptr;
    decltype(&MHD_get_daemon_info) get_daemon_info = nullptr;
    decltype(&MHD_lookup_connection_value) lookup_connection_value = nullptr;
    decltype(&MHD_get_connection_info) get_connection_info = nullptr;
    decltype(&MHD_create_response_from_buffer) create_response_from_buffer = nullptr;
    decltype(&MHD_create_response_from_callback) create_response_from_callback = nullptr;
    decltype(&MHD_add_response_header) add_response_header = nullptr;
    decltype(&MHD_queue_response) queue_response = nullptr;
    decltype(&MHD_destroy_response) destroy_response = nullptr;
    decltype(&MHD_suspend_connection) suspend_connection = nullptr;
    decltype(&MHD_resume_connection) resume_connection = nullptr;
    decltype(&MHD_is_feature_supported) is_feature_supported = nullptr;
};

class MicrohttpdLibrary {
public:
    // Opens `name` (dlopen, bound at once, its symbols kept to itself) and
    // finds every function. Throws RuntimeError 53 (File not found) naming
    // the library, or the function it lacks, and the package to install.
    explicit MicrohttpdLibrary(const std::string& name = kMicrohttpdLibrary);
    // Closes the library; nothing of it may be in use any more.
    ~MicrohttpdLibrary();
    MicrohttpdLibrary(const MicrohttpdLibrary&) = delete;
    MicrohttpdLibrary& operator=(const MicrohttpdLibrary&) = delete;

    const MicrohttpdFunctions& functions() const noexcept { return m_functions; }

    // The process's one libmicrohttpd, opened at the first call and never
    // closed; a failed opening throws as the constructor does, and the next
    // call tries again.
    static const MicrohttpdFunctions& Shared();

private:
    void* m_handle = nullptr;
    MicrohttpdFunctions m_functions;
};

}  // namespace ostrel::web
