#include "mqtt/machine_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <systemd/sd-id128.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "base/file_descriptor.h"
#include "base/regular_file.h"
#include "base/runtime_error.h"

namespace ostrel::mqtt {

namespace {

// This program's application id: the machine's id is never used as it is.
constexpr sd_id128_t kApplication =
    SD_ID128_MAKE(d0, d3, d5, 4c, c5, 09, 42, 39, 83, 2d, 75, 6a, b2, bf, 8b, 2b);
constexpr const char* kMachineIdFile = "machine-id";

std::string Hex(sd_id128_t id) {
    char text[SD_ID128_STRING_MAX];
    return sd_id128_to_string(id, text);
}

bool IsHexId(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Makes `folder` and its parents, private to the user.
bool MakeFolder(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

}  // namespace

std::string StateFolder(const std::string& stateHome) {
    return stateHome.empty() ? std::string() : stateHome + "/ostrel";
}

std::string MachineAppId(const std::string& folder, const Say& say) {
    sd_id128_t id{};
    if (sd_id128_get_machine_app_specific(kApplication, &id) == 0)
        return Hex(id);
    if (!folder.empty()) {
        if (const auto kept = ReadStateFile(folder, kMachineIdFile)) {
            const std::string text = kept->substr(0, kept->find('\n'));
            if (IsHexId(text))
                return text;
        }
    }
    if (sd_id128_randomize(&id) < 0) {
        // No randomness to be had: the process and the time tell runs apart.
        id.qwords[0] = static_cast<std::uint64_t>(::getpid());
        id.qwords[1] = static_cast<std::uint64_t>(::time(nullptr));
    }
    const std::string made = Hex(id);
    if (!folder.empty() && WriteStateFile(folder, kMachineIdFile, made + "\n", say)) {
        say("this machine has no machine id (/etc/machine-id): Home Assistant knows it by one "
            "made for it and kept in " +
            folder + "/" + kMachineIdFile);
    } else {
        say("this machine has no machine id (/etc/machine-id) and none can be kept: Home "
            "Assistant sees it as a new device at every start");
    }
    return made;
}

std::optional<std::string> ReadStateFile(const std::string& folder, const std::string& name) {
    try {
        return ReadRegularFile(folder + "/" + name, 64 * 1024);
    } catch (const RuntimeError&) {
        return std::nullopt;
    }
}

bool WriteStateFile(const std::string& folder, const std::string& name, const std::string& text,
                    const Say& say) {
    const std::string path = folder + "/" + name;
    const std::string temporary = path + ".new";
    const auto fail = [&](const std::string& what) {
        say("cannot keep " + path + " (" + what + ": " + std::strerror(errno) + ")");
        ::unlink(temporary.c_str());
        return false;
    };
    if (!MakeFolder(folder))
        return fail("making the folder");
    FileDescriptor fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid())
        return fail("opening");
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail("writing");
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0 || fd.Close() != 0)
        return fail("writing");
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail("renaming");
    return true;
}

}  // namespace ostrel::mqtt
