#include "settings/settings_writer.h"

#include "settings/runtime_error.h"

namespace ostrel {

std::string FormatSettings(const SettingsRecord&) {
    throw RuntimeError(ErrorCode::PathFileAccessError, "writing the settings is not built yet");
}

void WriteSettings(const std::string& path, const SettingsRecord& settings) {
    WriteSettings(path, settings, SystemFileSystem());
}

void WriteSettings(const std::string&, const SettingsRecord& settings, FileSystem&) {
    FormatSettings(settings);
}

}  // namespace ostrel
