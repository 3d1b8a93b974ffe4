#include "settings/line_memory.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <utility>

#include "base/file_descriptor.h"
#include "base/io.h"
#include "base/key_value_text.h"
#include "base/path.h"
#include "base/regular_file.h"
#include "base/runtime_error.h"
#include "settings/settings_location.h"

namespace ostrel {

namespace {

constexpr std::size_t kFileLimit = 4096;

// The line of "line.N" or "line.N.on_since"; -1 for any other key.
int LineOf(std::string_view key, std::string_view& field) {
    if (key.size() < 6 || key.substr(0, 5) != "line." || key[5] < '0' || key[5] > '7')
        return -1;
    field = key.substr(6);
    if (!field.empty() && field != ".on_since")
        return -1;
    return key[5] - '0';
}

}  // namespace

std::string LineMemoryPath(const std::string& stateHome, const std::string& instance) {
    if (stateHome.empty() || instance.empty())
        return {};
    return Join(Join(stateHome, kProgramFolderName), instance + ".state");
}

std::string LineMemoryText(const LineMemory& memory) {
    std::string text = "# The levels ostrel last left its lines at; rewritten as they change.\n";
    for (std::size_t i = 0; i < kBitCount; ++i) {
        if ((memory.levels & Bit(i).mask()) == 0)
            continue;
        const std::string key = "line." + std::to_string(i);
        text += key + " = on\n";
        if (memory.onSince[i] != 0)
            text += key + ".on_since = " + std::to_string(memory.onSince[i]) + "\n";
    }
    return text;
}

std::optional<LineMemory> ParseLineMemory(std::string_view text, std::string& why) {
    LineMemory memory;
    try {
        ReadKeyValueLines(text, "state", [&](const KeyValueLine& line) {
            std::string_view field;
            const int bit = LineOf(line.key, field);
            if (bit < 0)
                RefuseLine("state", line.number, "unknown key");
            if (field.empty()) {
                if (line.value != "on")
                    RefuseLine("state", line.number, "a level other than on");
                memory.levels = static_cast<std::uint8_t>(memory.levels | Bit(bit).mask());
                return;
            }
            std::int64_t since = 0;
            const auto [end, error] =
                std::from_chars(line.value.data(), line.value.data() + line.value.size(), since);
            if (error != std::errc() || end != line.value.data() + line.value.size() || since <= 0)
                RefuseLine("state", line.number, "a time that is none");
            memory.onSince[static_cast<std::size_t>(bit)] = since;
        });
    } catch (const RuntimeError& e) {
        why = e.detail();
        return std::nullopt;
    }
    // A time for a line that is off is no file this program wrote.
    for (std::size_t i = 0; i < kBitCount; ++i) {
        if (memory.onSince[i] != 0 && (memory.levels & Bit(i).mask()) == 0) {
            why = "a time for line " + std::to_string(i) + ", which is off";
            return std::nullopt;
        }
    }
    return memory;
}

std::optional<LineMemory> ReadLineMemory(const std::string& path, std::string& why) {
    why.clear();
    std::string text;
    try {
        text = ReadRegularFile(path, kFileLimit);
    } catch (const RuntimeError& e) {
        if (e.code() != ErrorCode::FileNotFound)
            why = e.detail();
        return std::nullopt;
    }
    std::string damage;
    std::optional<LineMemory> memory = ParseLineMemory(text, damage);
    if (!memory)
        why = Quoted(path) + " is damaged (" + damage + ")";
    return memory;
}

void WriteLineMemory(const std::string& path, const LineMemory& memory) {
    const std::string directory = DirectoryOf(path);
    MakeDirectories(directory);
    std::string temp = Join(directory, "." + BaseNameOf(path) + ".XXXXXX");
    FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        ThrowSystemError(errno, "cannot create a file in " + Quoted(directory));
    try {
        const std::string what = "cannot write " + Quoted(path);
        if (!WriteFully(LineMemoryText(memory),
                        [&](const char* data, std::size_t size, std::size_t) {
                            return ::write(fd.get(), data, size);
                        }))
            ThrowSystemError(errno, what);
        if (::fsync(fd.get()) != 0 || fd.Close() != 0)
            ThrowSystemError(errno, what);
        if (::rename(temp.c_str(), path.c_str()) != 0)
            ThrowSystemError(errno, what);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // The rename is on disk once the folder is.
    FileDescriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get());
}

LineMemoryWriter::LineMemoryWriter(std::function<void(const std::string&)> failed)
    : m_failed(std::move(failed)), m_thread([this] { Run(); }) {}

LineMemoryWriter::~LineMemoryWriter() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void LineMemoryWriter::Post(const std::string& path, const LineMemory& memory) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_path != path)
            m_path = path;
        m_memory = memory;
        m_waiting = true;
    }
    m_changed.notify_all();
}

void LineMemoryWriter::Flush() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_waiting && !m_writing; });
}

void LineMemoryWriter::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_waiting || m_ending; });
        if (!m_waiting)
            return;  // ending with nothing left to write
        const std::string path = m_path;
        const LineMemory memory = m_memory;
        m_waiting = false;
        m_writing = true;
        lock.unlock();
        std::string error;
        try {
            WriteLineMemory(path, memory);
        } catch (const RuntimeError& e) {
            error = ErrorText(e, ErrorTextForm::Line);
        }
        if (!error.empty() && m_failed)
            m_failed(error);
        lock.lock();
        m_writing = false;
        m_changed.notify_all();
    }
}

}  // namespace ostrel
