#include "settings/settings_location.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "base/file_descriptor.h"
#include "base/io.h"
#include "base/path.h"
#include "base/regular_file.h"
#include "base/runtime_error.h"
#include "settings/file_system.h"
#include "settings/settings_reader.h"

namespace ostrel {

namespace {

// A directory entry of that name exists, whatever it is: a dangling link or a
// directory named "ostrel.cfg" is still the file the user meant, and its
// reader says what is wrong with it.
bool EntryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsAbsolute(const char* value) {
    return value != nullptr && value[0] == '/';
}

std::string HomeDirectory(const EnvironmentLookup& getEnv) {
    if (const char* home = getEnv("HOME"); IsAbsolute(home))
        return home;
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && IsAbsolute(found->pw_dir)) {
        return found->pw_dir;
    }
    return {};
}

// The share folder of the prefix the running program is installed under.
std::string ShareBesideProgram() {
    std::string exe(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", exe.data(), exe.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= exe.size())
        return {};
    exe.resize(static_cast<std::size_t>(length));
    const std::size_t binSlash = exe.rfind('/');
    if (binSlash == std::string::npos || binSlash == 0)
        return {};
    const std::size_t prefixSlash = exe.rfind('/', binSlash - 1);
    if (prefixSlash == std::string::npos)
        return {};
    return exe.substr(0, prefixSlash) + "/share";
}

void AddDirectory(std::vector<std::string>& directories, std::string directory) {
    while (directory.size() > 1 && directory.back() == '/')
        directory.pop_back();
    if (directory.empty() ||
        std::find(directories.begin(), directories.end(), directory) != directories.end()) {
        return;
    }
    directories.push_back(std::move(directory));
}

// Returns false when a file appeared at `target` meanwhile (it is kept).
bool CopyInto(const std::string& sample, const std::string& target) {
    const std::string bytes = ReadRegularFile(sample, kSettingsFileLimit);
    const std::string directory = DirectoryOf(target);
    MakeDirectories(directory);

    std::string temp = Join(directory, "." + BaseNameOf(target) + ".XXXXXX");
    FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        ThrowSystemError(errno, "cannot create a file in " + Quoted(directory));
    bool placed = false;
    try {
        const std::string what = "cannot write " + Quoted(target);
        if (!WriteFully(bytes, [&](const char* data, std::size_t size, std::size_t) {
                return ::write(fd.get(), data, size);
            }))
            ThrowSystemError(errno, what);
        if (::fchmod(fd.get(), 0644) != 0 || ::fsync(fd.get()) != 0 || fd.Close() != 0)
            ThrowSystemError(errno, what);
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            placed = true;
        } else if (errno != EEXIST) {
            ThrowSystemError(errno, what);
        }
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    if (!placed) {
        ::unlink(temp.c_str());
        return false;
    }
    // The new name must survive a crash as well as the bytes.
    SystemFileSystem().SyncDirectory(directory.c_str());
    return true;
}

}  // namespace

void MakeDirectories(const std::string& directory) {
    for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
        const std::string part = directory.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            ThrowSystemError(errno, "cannot create the folder " + Quoted(part));
        if (slash == std::string::npos)
            break;
    }
}

SettingsSearch SettingsSearchFromEnvironment(std::string given, const EnvironmentLookup& getEnv) {
    SettingsSearch search;
    search.given = std::move(given);
    const std::string home = HomeDirectory(getEnv);

    if (const char* config = getEnv("XDG_CONFIG_HOME"); IsAbsolute(config)) {
        search.configHome = config;
    } else if (!home.empty()) {
        search.configHome = Join(home, ".config");
    }
    if (const char* state = getEnv("XDG_STATE_HOME"); IsAbsolute(state)) {
        search.stateHome = state;
    } else if (!home.empty()) {
        search.stateHome = Join(home, ".local/state");
    }

    if (const char* dataHome = getEnv("XDG_DATA_HOME"); IsAbsolute(dataHome)) {
        AddDirectory(search.dataDirectories, dataHome);
    } else if (!home.empty()) {
        AddDirectory(search.dataDirectories, Join(home, ".local/share"));
    }
    const char* dataDirs = getEnv("XDG_DATA_DIRS");
    const std::string list =
        dataDirs != nullptr && dataDirs[0] != '\0' ? dataDirs : "/usr/local/share:/usr/share";
    for (std::size_t begin = 0; begin <= list.size();) {
        std::size_t end = list.find(':', begin);
        if (end == std::string::npos)
            end = list.size();
        const std::string entry = list.substr(begin, end - begin);
        if (IsAbsolute(entry.c_str()))
            AddDirectory(search.dataDirectories, entry);
        begin = end + 1;
    }
    AddDirectory(search.dataDirectories, ShareBesideProgram());
    return search;
}

std::string UserSettingsPath(const SettingsSearch& search) {
    if (search.configHome.empty())
        return {};
    return Join(Join(search.configHome, kProgramFolderName), kSettingsFileName);
}

SettingsLocation LocateSettings(const SettingsSearch& search) {
    if (!search.given.empty())
        return {search.given, {}};

    const std::string local = Join(search.workingDirectory, kSettingsFileName);
    if (EntryExists(local))
        return {local, {}};

    const std::string user = UserSettingsPath(search);
    if (!user.empty() && EntryExists(user))
        return {user, {}};

    std::vector<std::string> samples;
    for (const std::string& directory : search.dataDirectories) {
        samples.push_back(Join(Join(directory, kProgramFolderName), kSettingsFileName));
        if (IsRegularFile(samples.back()) && !user.empty()) {
            if (CopyInto(samples.back(), user))
                return {user, samples.back()};
            return {user, {}};
        }
    }

    const std::string here = search.workingDirectory.empty() ? CurrentDirectory().value_or(".")
                                                             : search.workingDirectory;
    std::string detail = "no settings file " + Quoted(kSettingsFileName) +
                         " in the current directory " + Quoted(here);
    if (user.empty()) {
        detail +=
            ", and no configuration folder to copy the sample settings to (neither "
            "XDG_CONFIG_HOME nor HOME names one)";
    } else if (samples.empty()) {
        detail += ", none at " + Quoted(user) + ", and no data directory to find the sample in";
    } else {
        detail += ", none at " + Quoted(user) + ", and no sample settings to copy at";
        for (std::size_t i = 0; i < samples.size(); ++i)
            detail += (i == 0 ? " " : ", ") + Quoted(samples[i]);
    }
    detail += ". Copy a settings file to one of these places, or name one with --settings FILE.";
    throw RuntimeError(ErrorCode::FileNotFound, detail);
}

std::vector<std::string> HelpDirectories(const std::string& settingsPath,
                                         const std::vector<std::string>& dataDirectories) {
    std::vector<std::string> directories;
    // A name with no folder is looked up in the current directory: "".
    const bool inFolder = settingsPath.find('/') != std::string::npos;
    directories.push_back(inFolder ? DirectoryOf(settingsPath) : std::string());
    for (const std::string& directory : dataDirectories)
        directories.push_back(Join(directory, kProgramFolderName));
    return directories;
}

namespace {

// An entry that may be the help file: anything but a directory (the reader
// says what is wrong with a pipe or a device).
bool MayBeHelpFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

std::string AbsoluteDirectory(const std::string& directory) {
    if (!directory.empty() && directory.front() == '/')
        return directory;
    const std::string here = CurrentDirectory().value_or(".");
    return directory.empty() || directory == "." ? here : Join(here, directory);
}

std::string FindHelpFile(const std::string& fileName, const std::string& directory) {
    const std::string base = AbsoluteDirectory(directory);
    const std::string exact = Join(base, fileName);
    if (MayBeHelpFile(exact))
        return exact;
    struct CloseDir {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    const std::unique_ptr<DIR, CloseDir> dir(::opendir(base.c_str()));
    if (!dir)
        return {};
    std::vector<std::string> matches;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (::strcasecmp(entry->d_name, fileName.c_str()) == 0 &&
            MayBeHelpFile(Join(base, entry->d_name))) {
            matches.emplace_back(entry->d_name);
        }
    }
    if (matches.empty())
        return {};
    // The same choice whatever order the folder lists its names in.
    return Join(base, *std::min_element(matches.begin(), matches.end()));
}

std::string FindHelpFile(const std::string& fileName, const std::vector<std::string>& directories) {
    for (const std::string& directory : directories) {
        std::string path = FindHelpFile(fileName, directory);
        if (!path.empty())
            return path;
    }
    return {};
}

std::string ReadHelpFile(const std::string& path) {
    return ReadRegularFile(path, kHelpFileLimit);
}

}  // namespace ostrel
