#include "settings/settings_writer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "base/file_descriptor.h"
#include "base/io.h"
#include "base/path.h"
#include "base/regular_file.h"
#include "base/runtime_error.h"
#include "base/utf8.h"
#include "settings/codepage.h"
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
    return Join(directory, BaseNameOf(path));
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// A save: the new contents replace the old file by a rename where that is
// safe, or are written into the old file itself where a rename would lose
// something (the folder takes no new file, the file has other links, or the
// new file could not get the old owner and group).
class SettingsSave {
public:
    SettingsSave(FileSystem& fs, std::string target)
        : m_fs(fs), m_target(std::move(target)), m_directory(DirectoryOf(m_target)) {}

    ~SettingsSave() { CleanUp(); }

    SettingsSave(const SettingsSave&) = delete;
    SettingsSave& operator=(const SettingsSave&) = delete;

    void Run(std::string_view contents) {
        struct stat old {};
        const bool exists = Examine(old);
        // What the path names now, which need not be what was read when the
        // window opened: only a regular file is ever replaced or rewritten.
        if (exists && !S_ISREG(old.st_mode))
            RefuseKind(old.st_mode);
        if (exists && m_fs.Access(m_target.c_str(), W_OK) != 0)
            Fail("you may not write " + m_target);
        if (exists && (old.st_nlink > 1 || m_fs.Access(m_directory.c_str(), W_OK | X_OK) != 0)) {
            RewriteInPlace(contents, old);
            return;
        }

        std::string pathTemplate = m_directory + "/." + kSettingsFileName + ".XXXXXX";
        m_fd = Own(m_fs.MakeTemp(pathTemplate.data()));
        if (!m_fd.valid())
            Fail("cannot create a temporary file in " + m_directory);
        m_tempPath = pathTemplate;

        if (exists && !KeepOwner(old)) {
            CleanUp();
            RewriteInPlace(contents, old);
            return;
        }
        const mode_t mode = exists ? old.st_mode & 07777 : 0666 & ~CurrentUmask();
        if (m_fs.FChmod(m_fd.get(), mode) != 0)
            Fail("cannot set the permissions of " + m_tempPath);
        if (exists && !CopyAttributes()) {
            CleanUp();
            RewriteInPlace(contents, old);
            return;
        }
        WriteAll(contents);
        if (m_fs.FSync(m_fd.get()) != 0)
            Fail("cannot flush " + m_tempPath + " to disk");
        if (m_fd.Close() != 0)
            Fail("cannot write " + m_tempPath + " (closing it failed)");
        if (m_fs.Rename(m_tempPath.c_str(), m_target.c_str()) != 0)
            Fail("cannot replace " + m_target);
        m_tempPath.clear();
        // The new file is in place already, so a failure here is not reported.
        m_fs.SyncDirectory(m_directory.c_str());
    }

private:
    FileDescriptor Own(int fd) {
        return FileDescriptor(fd, [&fs = m_fs](int open) { return fs.Close(open); });
    }

    // Whether the old file exists; fills `old` when it does.
    bool Examine(struct stat& old) {
        if (m_fs.Stat(m_target.c_str(), &old) == 0)
            return true;
        if (errno != ENOENT)
            Fail("cannot examine " + m_target);
        return false;
    }

    // Gives the temporary file the old file's owner and group where it
    // has others; false when that is not allowed.
    bool KeepOwner(const struct stat& old) {
        struct stat made {};
        if (m_fs.FStat(m_fd.get(), &made) != 0)
            Fail("cannot examine " + m_tempPath);
        if (made.st_uid == old.st_uid && made.st_gid == old.st_gid)
            return true;
        return m_fs.FChown(m_fd.get(), old.st_uid, old.st_gid) == 0;
    }

    // Gives the temporary file the old file's extended attributes, its
    // access control lists among them; false when one cannot be set there (a
    // rewrite in place keeps them all). A file system without extended
    // attributes has none to lose.
    bool CopyAttributes() {
        std::string names;
        if (!Fetch(names, [&](char* data, std::size_t size) {
                return m_fs.ListXattr(m_target.c_str(), data, size);
            })) {
            return errno == ENOTSUP;
        }
        for (std::size_t begin = 0; begin < names.size();) {
            const std::string name(names.c_str() + begin);
            begin += name.size() + 1;
            if (name.empty())
                continue;
            std::string value;
            if (!Fetch(value, [&](char* data, std::size_t size) {
                    return m_fs.GetXattr(m_target.c_str(), name.c_str(), data, size);
                })) {
                if (errno == ENODATA)
                    continue;  // removed since it was listed
                return false;
            }
            if (m_fs.FSetXattr(m_fd.get(), name.c_str(), value.data(), value.size()) != 0)
                return false;
        }
        return true;
    }

    // Fills `bytes` from a call with listxattr(2)'s contract: asks for the
    // size, then for the bytes, again if they grew in between.
    template <typename Call>
    static bool Fetch(std::string& bytes, Call call) {
        for (;;) {
            const ssize_t size = call(nullptr, 0);
            if (size < 0)
                return false;
            bytes.resize(static_cast<std::size_t>(size));
            const ssize_t got = call(bytes.data(), bytes.size());
            if (got >= 0) {
                bytes.resize(static_cast<std::size_t>(got));
                return true;
            }
            if (errno != ERANGE)
                return false;
        }
    }

    void WriteAll(std::string_view contents) {
        const bool written =
            WriteFully(contents, [&](const char* data, std::size_t size, std::size_t) {
                return m_fs.Write(m_fd.get(), data, size);
            });
        if (!written)
            Fail("cannot write " + m_tempPath);
    }

    // Rewrites the old file itself, which keeps its owner, group, links,
    // permissions and extended attributes. The old bytes are kept in memory
    // and written back if the rewrite fails part-way, so the file is the old
    // or the new contents. The file opened must be the regular file `old`
    // describes: it is opened without blocking (a named pipe put there since
    // would wait for a writer for ever) and read up to the settings' size
    // limit (a link to an endless device would fill the memory).
    void RewriteInPlace(std::string_view contents, const struct stat& old) {
        FileDescriptor fd = Own(m_fs.Open(m_target.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY));
        if (!fd.valid())
            Fail("cannot open " + m_target + " to rewrite it");
        struct stat opened {};
        if (m_fs.FStat(fd.get(), &opened) != 0)
            Fail("cannot examine " + m_target);
        if (!S_ISREG(opened.st_mode))
            RefuseKind(opened.st_mode);
        if (opened.st_dev != old.st_dev || opened.st_ino != old.st_ino) {
            throw RuntimeError(ErrorCode::PathFileAccessError,
                               "cannot save " + m_target +
                                   ": it was replaced by another file while it was being saved; " +
                                   m_target + " is unchanged; save again");
        }
        std::string oldBytes;
        const auto read = [&](void* data, std::size_t size) {
            return m_fs.Read(fd.get(), data, size);
        };
        switch (ReadAtMost(read, kSettingsFileLimit, oldBytes)) {
            case BoundedRead::Done:
                break;
            case BoundedRead::Failed:
                Fail("cannot read " + m_target + " before rewriting it");
            case BoundedRead::TooLarge:
                throw RuntimeError(ErrorCode::PathFileAccessError,
                                   "cannot save " + m_target + ": it is larger than " +
                                       std::to_string(kSettingsFileLimit) +
                                       " bytes, so it is no settings file; " + m_target +
                                       " is unchanged");
        }
        if (Rewrite(fd.get(), contents))
            return;
        const int err = errno;
        if (Rewrite(fd.get(), oldBytes)) {
            errno = err;
            Fail("cannot rewrite " + m_target);
        }
        throw SystemError(err, "cannot rewrite " + m_target,
                          "; writing its old contents back failed too (" +
                              std::string(std::strerror(errno)) + "), so " + m_target +
                              " may be damaged");
    }

    // Anything but a regular file at the path is left alone.
    [[noreturn]] void RefuseKind(mode_t mode) {
        CleanUp();
        throw RuntimeError(ErrorCode::PathFileAccessError,
                           "cannot save " + m_target + ": it is " + FileKind(mode) +
                               ", not a regular file; put a plain file there; " + m_target +
                               " is unchanged");
    }

    // Puts exactly `bytes` into the file and flushes it to disk.
    bool Rewrite(int fd, std::string_view bytes) {
        const bool written =
            WriteFully(bytes, [&](const char* data, std::size_t size, std::size_t done) {
                return m_fs.PWrite(fd, data, size, static_cast<off_t>(done));
            });
        return written && m_fs.FTruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
               m_fs.FSync(fd) == 0;
    }

    // Closes and removes the temporary file, if any is left.
    void CleanUp() {
        m_fd.Close();
        if (!m_tempPath.empty())
            m_fs.Unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }

    [[noreturn]] void Fail(const std::string& step) {
        const int err = errno;
        // Clean up now, so that the error is thrown with no temporary file
        // left and errno from the failed step, not from the clean-up.
        CleanUp();
        throw SystemError(err, step, "; " + m_target + " is unchanged");
    }

    FileSystem& m_fs;
    std::string m_target;
    std::string m_directory;
    std::string m_tempPath;
    FileDescriptor m_fd;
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
    const std::string target = ResolveTarget(path);
    std::string contents;
    try {
        contents = FormatSettings(settings);
    } catch (const RuntimeError& refused) {
        // Said again with the file it was meant for, as every save error is.
        throw RuntimeError(refused.code(), "cannot save " + target + ": " + refused.detail() +
                                               "; " + target + " is unchanged");
    }
    SettingsSave(fs, target).Run(contents);
}

}  // namespace ostrel
