#include "core/program_files.h"

#include "mqtt/mqtt_config.h"
#include "settings/line_policy.h"
#include "settings/settings_location.h"
#include "web/web_config.h"

namespace ostrel {

ProgramOptions ProgramOptionsFor(const CommandLine& commandLine, std::FILE* err,
                                 const char* program) {
    const SettingsSearch search = SettingsSearchFromEnvironment(commandLine.settingsPath);
    const SettingsLocation location = LocateSettings(search);
    if (!location.seededFrom.empty()) {
        std::fprintf(err, "%s: no settings yet: copied the sample settings %s to %s\n", program,
                     location.seededFrom.c_str(), location.path.c_str());
        std::fflush(err);
    }
    ProgramOptions options;
    options.settingsPath = location.path;
    options.helpDirectories = HelpDirectories(location.path, search.dataDirectories);
    options.port = commandLine.port;
    const std::string mqttPath = mqtt::LocateConfig(commandLine.mqttPath, search.configHome);
    if (!mqttPath.empty()) {
        options.mqtt = mqtt::LoadConfig(mqttPath);
        options.mqtt->stateHome = search.stateHome;
    }
    options.linesPath = LocateLinePolicy(commandLine.linesPath, search.configHome);
    if (!options.linesPath.empty())
        LoadLinePolicy(options.linesPath);  // refused here, before any line is driven
    options.stateHome = search.stateHome;
    options.programName = program;
    const std::string webPath = web::LocateConfig(commandLine.webPath, search.configHome);
    if (!webPath.empty())
        options.web = web::LoadConfig(webPath, search.configHome);
    return options;
}

}  // namespace ostrel
