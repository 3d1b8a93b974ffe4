/*
 * Tallies how many modes fall into each switch group and returns the groups that have exactly one
 * member.
 */
#include "settings/switch_groups.h"

namespace ostrel {

std::vector<int> LoneSwitchGroups(const std::array<BitMode, kBitCount>& modes) {
    std::array<int, kSwitchGroupCount> members{};
    for (const BitMode mode : modes) {
        const int group = SwitchGroupOf(mode);
        // A negative group means no group at all and cannot serve as an index.
        if (group >= 0)
            ++members[static_cast<std::size_t>(group)];
    }
    std::vector<int> lone;
    for (std::size_t g = 0; g < kSwitchGroupCount; ++g) {
        if (members[g] == 1)
            lone.push_back(static_cast<int>(g) + 1);
    }
    return lone;
}

}  // namespace ostrel
