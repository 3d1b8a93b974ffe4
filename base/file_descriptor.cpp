#include "base/file_descriptor.h"

#include <unistd.h>

namespace ostrel {

FileDescriptor::FileDescriptor(int fd, Closer close) noexcept
    : m_fd(fd < 0 ? -1 : fd), m_close(std::move(close)) {}

FileDescriptor::~FileDescriptor() {
    Close();
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_close(std::move(other.m_close)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_close = std::move(other.m_close);
    }
    return *this;
}

int FileDescriptor::Close() noexcept {
    if (m_fd < 0)
        return 0;
    const int fd = std::exchange(m_fd, -1);
    return m_close ? m_close(fd) : ::close(fd);
}

}  // namespace ostrel
