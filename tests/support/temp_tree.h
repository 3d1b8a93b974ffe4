#pragma once
// A temporary directory tree standing in for the root of the file system:
// fake /proc and /dev files under a root that is removed again with the tree.

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace ostrel::testing {

class TempTree {
public:
    const std::string& root() const noexcept { return m_root; }
    std::string Path(const std::string& relative) const { return m_dir.File(relative); }

    // Writes `relative` (parents made) with `text` and permission bits `mode`.
    TempTree& File(const std::string& relative, const std::string& text = {}, mode_t mode = 0644) {
        const std::string path = Path(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteBytes(path, text);
        ::chmod(path.c_str(), mode);
        return *this;
    }

private:
    TempDir m_dir;
    std::string m_root = m_dir.path().string();
};

}  // namespace ostrel::testing
