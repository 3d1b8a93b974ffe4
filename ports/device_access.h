#pragma once
// What a refused open of a device node can tell the user: the node's owner,
// group and mode, and the group that would grant access where there is one.

#include <string>

namespace ostrel {

struct RefusedOpen {
    // "Cannot open /dev/x (owner root, group plugdev, mode 0660): permission
    // denied." ("Cannot open /dev/x: permission denied." when the node
    // cannot be examined).
    std::string refused;
    // The node's group when its members may read and write it and it is not
    // root's; empty otherwise.
    std::string group;
};

RefusedOpen DescribeRefusedOpen(const std::string& device);

// "join group G with `sudo adduser $USER G`, then log out and in again."
std::string JoinGroupAdvice(const std::string& group);

}  // namespace ostrel
