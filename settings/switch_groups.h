#pragma once
// Switch groups: the bits of modes 4..7 form groups 1..4, and a group works
// only with two members or more (one of them is high at a time). A group
// with a single member is a setting the setup window refuses to save.

#include <array>
#include <cstddef>
#include <vector>

#include "base/bit.h"
#include "settings/settings_record.h"

namespace ostrel {

inline constexpr std::size_t kSwitchGroupCount = 4;

// The groups (numbered 1..4, in increasing order) that exactly one of
// `modes` belongs to. Modes outside 4..7 belong to no group.
std::vector<int> LoneSwitchGroups(const std::array<BitMode, kBitCount>& modes);

}  // namespace ostrel
