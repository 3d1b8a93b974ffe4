#include "settings/settings_writer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "settings/codepage.h"
#include "settings/runtime_error.h"
#include "settings/settings_layout.h"
#include "settings/settings_reader.h"

namespace ostrel {

namespace {

constexpr std::size_t kCaptionLength = 5;
constexpr std::string_view kLineEnd = "\r\n";

std::string NumberLine(int value) {
    const std::string digits = std::to_string(value < 0 ? -static_cast<long long>(value) : value);
    return (value < 0 ? "-" : " ") + digits + " ";
}

// A CR would end the line early, so the file would read back differently
// from what was saved. (A lone LF is part of a value and reads back as it is.)
std::string TextLine(std::string_view utf8, const std::string& what) {
    if (utf8.find('\r') != std::string_view::npos) {
        throw RuntimeError(ErrorCode::InvalidPropertyValue,
                           what + " contains a line break, which the settings file cannot hold");
    }
    return EncodeWestern(utf8);
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

// The file the new contents must replace: the target of a symbolic link, so
// that the link itself survives, and an absolute path, so that error details
// say where the file is.
std::string ResolveTarget(const std::string& path) {
    std::string target = RealPath(path);
    if (!target.empty())
        return target;
    // The file does not exist yet (or cannot be resolved): resolve its directory.
    const std::string directory = RealPath(DirectoryOf(path));
    if (directory.empty())
        return path;
    return (directory == "/" ? "" : directory) + "/" + BaseNameOf(path);
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

class AtomicReplace {
public:
    AtomicReplace(FileSystem& fs, std::string target)
        : m_fs(fs), m_target(std::move(target)), m_directory(DirectoryOf(m_target)) {}

    ~AtomicReplace() { CleanUp(); }

    AtomicReplace(const AtomicReplace&) = delete;
    AtomicReplace& operator=(const AtomicReplace&) = delete;

    void Run(std::string_view contents) {
        const mode_t mode = TargetMode();

        std::string pathTemplate = m_directory + "/." + kSettingsFileName + ".XXXXXX";
        m_fd = m_fs.MakeTemp(pathTemplate.data());
        if (m_fd < 0)
            Fail("cannot create a temporary file in " + m_directory);
        m_tempPath = pathTemplate;

        if (m_fs.FChmod(m_fd, mode) != 0)
            Fail("cannot set the permissions of " + m_tempPath);
        WriteAll(contents);
        if (m_fs.FSync(m_fd) != 0)
            Fail("cannot flush " + m_tempPath + " to disk");
        const int fd = std::exchange(m_fd, -1);  // closed or not, it is gone after close()
        if (m_fs.Close(fd) != 0)
            Fail("cannot write " + m_tempPath + " (closing it failed)");
        if (m_fs.Rename(m_tempPath.c_str(), m_target.c_str()) != 0)
            Fail("cannot replace " + m_target);
        m_tempPath.clear();
        SyncDirectory();
    }

private:
    mode_t TargetMode() {
        struct stat st {};
        if (m_fs.Stat(m_target.c_str(), &st) == 0)
            return st.st_mode & 07777;
        if (errno != ENOENT)
            Fail("cannot examine " + m_target);
        return 0666 & ~CurrentUmask();
    }

    void WriteAll(std::string_view contents) {
        while (!contents.empty()) {
            const ssize_t n = RetryOnInterrupt(
                [&] { return m_fs.Write(m_fd, contents.data(), contents.size()); });
            if (n <= 0) {
                if (n == 0)
                    errno = EIO;  // no progress and no reason: do not spin
                Fail("cannot write " + m_tempPath);
            }
            contents.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // The rename is durable only once the directory entry is on disk too. The
    // new file is in place already, so a failure here is not reported.
    void SyncDirectory() {
        const int fd = ::open(m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        ::fsync(fd);
        ::close(fd);
    }

    // Closes and removes the temporary file, if any is left.
    void CleanUp() {
        if (m_fd >= 0)
            m_fs.Close(std::exchange(m_fd, -1));
        if (!m_tempPath.empty())
            m_fs.Unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }

    [[noreturn]] void Fail(const std::string& step) {
        const int err = errno;
        // Clean up now, so that the error is thrown with no temporary file
        // left and errno from the failed step, not from the clean-up.
        CleanUp();
        throw RuntimeError(ErrorCodeForErrno(err),
                           step + ": " + std::strerror(err) + "; " + m_target + " is unchanged");
    }

    FileSystem& m_fs;
    std::string m_target;
    std::string m_directory;
    std::string m_tempPath;
    int m_fd = -1;
};

}  // namespace

std::string FormatSettings(const SettingsRecord& settings) {
    std::string out;
    ForEachSettingsLine([&](SettingsField field, std::size_t index) {
        switch (field) {
            case SettingsField::PortAddress:
                out += settings.portAddress == kFirstPortAddress ? "888" : "632";
                break;
            case SettingsField::ModeName:
                out += TextLine(settings.modeNames[index],
                                "the name of mode " + std::to_string(index));
                break;
            case SettingsField::StyleName:
                out += TextLine(settings.styleNames[index],
                                "the name of display style " + std::to_string(index));
                break;
            case SettingsField::DisplayStyle:
                out += NumberLine(static_cast<int>(settings.displayStyle));
                break;
            case SettingsField::BitMode:
                out += NumberLine(static_cast<int>(settings.bitMode[index]));
                break;
            case SettingsField::Caption:
                out += TextLine(FirstCharacters(settings.captions[index], kCaptionLength),
                                "the caption of bit " + std::to_string(index));
                break;
        }
        out += kLineEnd;
    });
    return out;
}

void WriteSettings(const std::string& path, const SettingsRecord& settings) {
    WriteSettings(path, settings, SystemFileSystem());
}

void WriteSettings(const std::string& path, const SettingsRecord& settings, FileSystem& fs) {
    const std::string contents = FormatSettings(settings);
    AtomicReplace(fs, ResolveTarget(path)).Run(contents);
}

}  // namespace ostrel
