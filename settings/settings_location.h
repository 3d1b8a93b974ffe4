#pragma once
// Where the settings file and the help file are.
//
// The settings file, in this order: the file the user named (--settings);
// else "ostrel.cfg" in the current directory when there is one there; else
// "ostrel.cfg" in the user's configuration folder ($XDG_CONFIG_HOME/ostrel,
// by default ~/.config/ostrel). When none of them exists and an installed
// copy of the sample settings is found in the data directories
// (<dir>/ostrel/ostrel.cfg), the sample is copied to the configuration
// folder first. The help file is looked for in the settings file's
// directory, then in the data directories.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace ostrel {

// The program's folder under each data directory and under the user's
// configuration directory.
inline constexpr const char* kProgramFolderName = "ostrel";

// Everything the lookup depends on.
struct SettingsSearch {
    // The file given on the command line; empty when none was given.
    std::string given;
    // The directory "ostrel.cfg" is looked for in first. Empty means the
    // process's current directory, and the file found there is then named by
    // its bare name, relative to the current directory, as the user there
    // names it.
    std::string workingDirectory;
    // The user's configuration directory ($XDG_CONFIG_HOME or ~/.config);
    // empty when neither is known.
    std::string configHome;
    // Where an installed sample may be, most important first
    // ($XDG_DATA_HOME, $XDG_DATA_DIRS, the share folder beside the program).
    std::vector<std::string> dataDirectories;
    // The user's state directory ($XDG_STATE_HOME or ~/.local/state); empty
    // when neither is known.
    std::string stateHome;
};

struct SettingsLocation {
    // The file the main window and the setup window read and write.
    std::string path;
    // The sample that was copied to `path` just now; empty when none was.
    std::string seededFrom;
};

// Reads an environment variable; nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The search for this process: `given` as it is, the current directory, and
// the directories of the XDG base directory rules (values that are not
// absolute paths are ignored, as those rules say; without HOME the home
// directory comes from the password database). The share folder beside the
// program (<prefix>/bin/../share) comes last, so that an installation under
// any prefix finds its own sample.
SettingsSearch SettingsSearchFromEnvironment(std::string given,
                                             const EnvironmentLookup& getEnv = ::getenv);

// Creates `directory` (absolute) and any missing parents with 0700, as the
// XDG rules ask. Throws RuntimeError naming the folder that could not be made.
void MakeDirectories(const std::string& directory);

// The configuration folder's settings file, "<configHome>/ostrel/ostrel.cfg";
// empty when `configHome` is.
std::string UserSettingsPath(const SettingsSearch& search);

// Finds the settings file in the order above, copying the sample when that is
// the only settings there are. The copy is made atomically: the folder is
// created (0700, as the XDG rules ask), the bytes go to a temporary file
// beside the target, which is flushed and given 0644, then renamed into place
// only if no file has appeared there meanwhile; a failure leaves no file
// behind. A given file is returned as it is, even when it does not exist (its
// reader reports that). Throws RuntimeError 53 "File not found" naming every
// place it looked when there are no settings and no sample, or the error of
// the step that failed while copying (70 "Permission denied", 61 "Disk
// full", ...) naming the file.
SettingsLocation LocateSettings(const SettingsSearch& search);

// Where the help file is looked for: the directory of `settingsPath` ("" for
// the current directory when it is a bare name), then "<dir>/ostrel" for each
// data directory.
std::vector<std::string> HelpDirectories(const std::string& settingsPath,
                                         const std::vector<std::string>& dataDirectories);

// The absolute path of `fileName` in `directory` (a relative one, "" too,
// from the current directory), matched exactly or else ignoring the case of
// ASCII letters; empty when there is none. Paths are the system's bytes, so a
// folder whose name is not UTF-8 is found as it is.
std::string FindHelpFile(const std::string& fileName, const std::string& directory);

// The first of `directories` that holds `fileName` (as above); empty when
// none does.
std::string FindHelpFile(const std::string& fileName, const std::vector<std::string>& directories);

// `directory` as an absolute path: a relative one ("" and "." too) from the
// current directory. Paths are the system's bytes.
std::string AbsoluteDirectory(const std::string& directory);

// The shipped help file is about 15 KiB: this leaves a help file room for
// seventy times as much text.
inline constexpr std::size_t kHelpFileLimit = 1024 * 1024;

// The bytes of the help file (or of a file it links to) at `path`. Throws
// RuntimeError, as ReadRegularFile does, when it cannot be read or is not a
// regular file of at most kHelpFileLimit bytes: a FIFO is refused unopened.
std::string ReadHelpFile(const std::string& path);

}  // namespace ostrel
