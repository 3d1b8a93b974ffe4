#pragma once
// What the program remembers of its lines between runs, for the line
// policy's `last` and `max_on` (settings/line_policy.h): the levels it last
// left the lines at, and since when each line that is on has been on. One
// small file per instance, "<stateHome>/ostrel/<instance>.state", in the
// "key = value" form of the configuration files:
//   line.3 = on
//   line.3.on_since = 1767590400123   (milliseconds since 1970, UTC)
// Lines not listed are off.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/bit.h"

namespace ostrel {

struct LineMemory {
    std::uint8_t levels = 0;  // bit i: line i was on
    // Per line, when it went on (or was last asked to be on), in
    // milliseconds since 1970; 0 when unknown or off.
    std::array<std::int64_t, kBitCount> onSince{};
    bool operator==(const LineMemory&) const = default;
};

// "<stateHome>/ostrel/<instance>.state"; empty when `stateHome` or
// `instance` is.
std::string LineMemoryPath(const std::string& stateHome, const std::string& instance);

// The file's text for `memory`, and the memory a text gives; nullopt for a
// text that is not one this program writes (a damaged file), with why in
// `why`. Throws nothing.
std::string LineMemoryText(const LineMemory& memory);
std::optional<LineMemory> ParseLineMemory(std::string_view text, std::string& why);

// Reads the file at `path`: nullopt when it is missing (`why` empty) or
// damaged or unreadable (`why` says what is wrong). Throws nothing.
std::optional<LineMemory> ReadLineMemory(const std::string& path, std::string& why);

// Replaces the file at `path` atomically: its folder made when missing
// (0700), the text written to a temporary file beside it, flushed to disk,
// then renamed into place, so that a crash or a power cut leaves the old
// file or the new one, never a part. Throws RuntimeError naming the file
// (70, 61, ...); a failure leaves no temporary file behind.
void WriteLineMemory(const std::string& path, const LineMemory& memory);

// Writes the memory on a thread of its own, so that no action waits for the
// disk: Post() hands over the newest memory and returns at once, and the
// thread writes the newest it has been given (one posted while an older one
// waits replaces it). A write that fails is told to `failed` (on the
// writer's thread) with the error's text, and tried again at the next Post().
class LineMemoryWriter {
public:
    explicit LineMemoryWriter(std::function<void(const std::string& error)> failed);
    // Writes what is still waiting, then ends the thread.
    ~LineMemoryWriter();
    LineMemoryWriter(const LineMemoryWriter&) = delete;
    LineMemoryWriter& operator=(const LineMemoryWriter&) = delete;

    void Post(const std::string& path, const LineMemory& memory);
    // Returns once everything posted so far is written (or has failed).
    void Flush();

private:
    void Run();

    std::function<void(const std::string&)> m_failed;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_path;
    LineMemory m_memory;
    bool m_waiting = false;  // m_memory is still to be written
    bool m_writing = false;
    bool m_ending = false;
    std::thread m_thread;  // last: started once the rest is there
};

}  // namespace ostrel
