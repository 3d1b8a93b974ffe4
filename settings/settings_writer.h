#pragma once
// Writing "ostrel.cfg". Where it is safe, the file is replaced atomically:
// the 30 lines go to a temporary file in the same directory, which gets the
// old file's permission bits, owner, group and extended attributes (access
// control lists among them), is flushed to disk and is renamed over the old
// file. Where a rename would lose something (the folder takes no new file,
// the file has several links, or its owner, group or an extended attribute
// cannot be kept), the old file is rewritten in place instead, its old bytes
// kept in memory and written back if the rewrite fails part-way. Either way,
// if any step fails the old file is as it was and no temporary file is left.
// Only a regular file is replaced: whatever else the path names at the time
// of the save (a device, a named pipe, a link to one) is left alone.

#include <string>

#include "settings/file_system.h"
#include "settings/settings_record.h"

namespace ostrel {

// Number lines are written as " 2 " / "-1 ", the port line as "888" (when
// portAddress is 888) or "632" (any other value), text lines as they are,
// captions cut to their first 5 characters, every line ending in CR LF.
// Characters the Western code page cannot hold are written as "?".
std::string FormatSettings(const SettingsRecord& settings);

// Throws RuntimeError naming the file and the step that failed (70
// "Permission denied", also for an existing file this process may not
// write, 61 "Disk full", 75 "Path/File access error", also for a path that
// names anything but a regular file, ...), or 380 "Invalid
// property value" naming the file for a text value holding a CR, which would
// break the line structure.
void WriteSettings(const std::string& path, const SettingsRecord& settings);
void WriteSettings(const std::string& path, const SettingsRecord& settings, FileSystem& fs);

}  // namespace ostrel
