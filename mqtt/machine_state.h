#pragma once
// What the bridge keeps of its own on this machine: the machine's
// application-specific id (libsystemd's sd_id128_get_machine_app_specific,
// never /etc/machine-id itself), and small files in the state folder
// ($XDG_STATE_HOME/ostrel). Nothing here is a run-time error: what cannot be
// read or kept is said once through `say`, and the bridge goes on.

#include <functional>
#include <optional>
#include <string>

namespace ostrel::mqtt {

using Say = std::function<void(const std::string&)>;

// The bridge's folder under the user's state folder `stateHome`; "" when
// that is unknown.
std::string StateFolder(const std::string& stateHome);

// The machine's id for this program, as 32 hex digits. Where the machine has
// none (a container, a build chroot), a random one made once and kept in
// `folder`/machine-id, said once; where it cannot be kept, one for this run.
std::string MachineAppId(const std::string& folder, const Say& say);

// The text of `folder`/`name`; none when it is not there or cannot be read.
std::optional<std::string> ReadStateFile(const std::string& folder, const std::string& name);
// Writes `text` as `folder`/`name` whole (a temporary file renamed over it),
// making the folder (0700); says why when it cannot.
bool WriteStateFile(const std::string& folder, const std::string& name, const std::string& text,
                    const Say& say);

}  // namespace ostrel::mqtt
