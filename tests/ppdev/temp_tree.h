#pragma once
// A temporary directory tree for the ppdev tests: fake /proc and /dev files
// under a root that is removed again when the tree goes.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace ostrel::test {

class TempTree {
public:
    TempTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-ppdev-XXXXXX");
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_root = pattern;
    }
    ~TempTree() {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& root() const noexcept { return m_root; }
    std::string Path(const std::string& relative) const { return m_root + "/" + relative; }

    // Writes `relative` (parents made) with `text` and permission bits `mode`.
    TempTree& File(const std::string& relative, const std::string& text = {}, mode_t mode = 0644) {
        const std::filesystem::path path = Path(relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        ::chmod(path.c_str(), mode);
        return *this;
    }

private:
    std::string m_root;
};

}  // namespace ostrel::test
