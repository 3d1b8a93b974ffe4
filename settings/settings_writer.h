#pragma once
// Writing "ostrel.cfg". The file is replaced atomically: the 30 lines go to a
// temporary file in the same directory, which is flushed to disk and renamed
// over the old file (keeping its permission bits). If any step fails the old
// file is untouched and the temporary file is removed.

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
// "Permission denied", 61 "Disk full", 75 "Path/File access error", ...),
// or 380 "Invalid property value" for a text value holding a CR, which
// would break the line structure.
void WriteSettings(const std::string& path, const SettingsRecord& settings);
void WriteSettings(const std::string& path, const SettingsRecord& settings, FileSystem& fs);

}  // namespace ostrel
