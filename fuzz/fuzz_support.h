#pragma once
// What the settings fuzz targets share: an in-memory file the reader can open
// by path, the error numbers an input may end in, and a loud failure.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "settings/runtime_error.h"

namespace ostrel::fuzz {

// Ends the run with a message; libFuzzer (or the corpus replay) reports the
// input that led here.
[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "settings fuzz: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void Check(bool ok, const std::string& what) {
    if (!ok)
        Fail(what);
}

// A memfd reached as /proc/self/fd/N: the reader opens it like any file, and
// no input ever touches the disk.
class MemoryFile {
public:
    MemoryFile() : m_fd(::memfd_create("ostrel.cfg", MFD_CLOEXEC)) {
        Check(m_fd >= 0, "memfd_create failed");
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~MemoryFile() { ::close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the contents with `bytes`; returns the path to read it by.
    const std::string& Hold(std::string_view bytes) {
        Check(::ftruncate(m_fd, 0) == 0, "ftruncate failed");
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::pwrite(m_fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            Check(n > 0, "pwrite failed");
            done += static_cast<std::size_t>(n);
        }
        return m_path;
    }

private:
    int m_fd;
    std::string m_path;
};

// A RuntimeError whose number is not one of `allowed` is a finding.
inline void ExpectNumber(const RuntimeError& e, std::initializer_list<int> allowed,
                         const char* where) {
    for (const int n : allowed) {
        if (e.number() == n)
            return;
    }
    Fail(std::string(where) + ": unexpected run-time error " + std::to_string(e.number()) + " (" +
         std::string(e.description()) + "): " + e.detail());
}

// An error must say where it happened.
inline void ExpectDetail(const RuntimeError& e, const char* where) {
    Check(!e.detail().empty(),
          std::string(where) + ": error " + std::to_string(e.number()) + " without a detail");
}

}  // namespace ostrel::fuzz
