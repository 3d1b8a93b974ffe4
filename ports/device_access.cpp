#include "ports/device_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdio>

namespace ostrel {

namespace {

std::string AccountName(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    return entry ? entry->pw_name : std::to_string(uid);
}
std::string GroupName(gid_t gid) {
    const group* entry = ::getgrgid(gid);
    return entry ? entry->gr_name : std::to_string(gid);
}

}  // namespace

RefusedOpen DescribeRefusedOpen(const std::string& device) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0)
        return {"Cannot open " + device + ": permission denied.", {}};
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    const std::string group = GroupName(st.st_gid);
    const bool groupMayUse =
        (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP) && st.st_gid != 0;
    return {"Cannot open " + device + " (owner " + AccountName(st.st_uid) + ", group " + group +
                ", mode " + mode + "): permission denied.",
            groupMayUse ? group : std::string()};
}

std::string JoinGroupAdvice(const std::string& group) {
    return "join group " + group + " with `sudo adduser $USER " + group +
           "`, then log out and in again.";
}

}  // namespace ostrel
