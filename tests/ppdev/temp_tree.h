#pragma once
// A temporary directory tree for the ppdev tests: fake /proc and /dev files
// under a root that is removed again when the tree goes.

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/settings/test_files.h"

namespace ostrel::test {

class TempTree {
public:
    const std::string& root() const noexcept { return m_root; }
    std::string Path(const std::string& relative) const { return m_dir.File(relative); }

    // Writes `relative` (parents made) with `text` and permission bits `mode`.
    TempTree& File(const std::string& relative, const std::string& text = {}, mode_t mode = 0644) {
        const std::string path = Path(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testing::WriteBytes(path, text);
        ::chmod(path.c_str(), mode);
        return *this;
    }

private:
    testing::TempDir m_dir;
    std::string m_root = m_dir.path().string();
};

}  // namespace ostrel::test
