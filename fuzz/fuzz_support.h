#pragma once
// What the settings fuzz targets share: an in-memory file the reader can open
// by path, the error numbers an input may end in, a record as a save keeps
// it and the field-by-field check of a read-back, and a loud failure.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/runtime_error.h"
#include "base/utf8.h"
#include "settings/settings_reader.h"
#include "settings/settings_record.h"

namespace ostrel::fuzz {

inline constexpr std::size_t kCaptionLength = 5;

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

// A RuntimeError whose number is not one of `allowed`, or that does not say
// where it happened, is a finding.
inline void ExpectError(const RuntimeError& e, std::initializer_list<int> allowed,
                        const char* where) {
    if (std::find(allowed.begin(), allowed.end(), e.number()) == allowed.end()) {
        Fail(std::string(where) + ": unexpected run-time error " + std::to_string(e.number()) +
             " (" + std::string(e.description()) + "): " + e.detail());
    }
    Check(!e.detail().empty(),
          std::string(where) + ": error " + std::to_string(e.number()) + " without a detail");
}

// Reads back a file the writer produced; any error is a finding.
inline SettingsRecord ReadBack(MemoryFile& file, const std::string& saved) {
    try {
        return ReadSettings(file.Hold(saved));
    } catch (const RuntimeError& e) {
        Fail("a saved file does not read back: error " + std::to_string(e.number()) + ": " +
             e.detail());
    }
}

// `record` as a save keeps it: the port as one of the two addresses, each
// caption cut to its first five characters.
inline SettingsRecord AsSaved(SettingsRecord record) {
    record.portAddress =
        record.portAddress == kFirstPortAddress ? kFirstPortAddress : kSecondPortAddress;
    for (auto& caption : record.captions)
        caption = FirstCharacters(caption, kCaptionLength);
    return record;
}

// Fails on the first field in which `got` differs from `want`; `when` ends
// each message ("by a save").
inline void ExpectRecord(const SettingsRecord& got, const SettingsRecord& want,
                         const std::string& when) {
    Check(got.portAddress == want.portAddress, "port address changed " + when);
    for (std::size_t m = 0; m < kModeCount; ++m) {
        Check(got.modeNames[m] == want.modeNames[m],
              "mode name " + std::to_string(m) + " changed " + when);
    }
    for (std::size_t s = 0; s < kStyleCount; ++s) {
        Check(got.styleNames[s] == want.styleNames[s],
              "style name " + std::to_string(s) + " changed " + when);
    }
    Check(got.displayStyle == want.displayStyle, "display style changed " + when);
    Check(got.bitMode == want.bitMode, "bit modes changed " + when);
    for (std::size_t i = 0; i < kBitCount; ++i) {
        Check(got.captions[i] == want.captions[i],
              "caption " + std::to_string(i) + " changed " + when);
    }
}

}  // namespace ostrel::fuzz
