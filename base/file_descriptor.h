#pragma once
// The one owner of an open file descriptor: it closes the descriptor exactly
// once, when it goes or when Close() is called, through the function it was
// given (a test seam's close, or ::close).

#include <functional>
#include <utility>

namespace ostrel {

class FileDescriptor {
public:
    // What closes the descriptor; returns what close(2) returns, errno set.
    using Closer = std::function<int(int)>;

    FileDescriptor() noexcept = default;
    // Takes `fd` (a negative value holds nothing); an empty `close` means ::close.
    explicit FileDescriptor(int fd, Closer close = {}) noexcept;
    ~FileDescriptor();

    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return m_fd; }
    bool valid() const noexcept { return m_fd >= 0; }

    // Closes the descriptor now and holds nothing afterwards, whatever close
    // returns (a failed close has released the descriptor all the same).
    // Returns 0 when nothing was held, else what close returns, errno set.
    int Close() noexcept;

private:
    int m_fd = -1;
    Closer m_close;
};

}  // namespace ostrel
