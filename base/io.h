#pragma once
// The two loops every system-call site needs: retrying a call a signal
// interrupted, and writing a whole buffer through a write(2)-like call.

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace ostrel {

// Makes a system call again for as long as a signal interrupts it (it fails
// with EINTR); returns its last result, errno intact.
template <class Call>
auto RetryOnInterrupt(Call call) {
    auto result = call();
    while (result < 0 && errno == EINTR)
        result = call();
    return result;
}

// Hands `bytes` to `write(data, size, done)`, a write(2)-like call for the
// bytes from offset `done` on, until every byte is written. A signal retries
// the call; a call that writes nothing and gives no reason fails with EIO
// instead of spinning. Returns false with errno set when a call fails.
template <class Write>
bool WriteFully(std::string_view bytes, Write write) {
    for (std::size_t done = 0; done < bytes.size();) {
        const auto n =
            RetryOnInterrupt([&] { return write(bytes.data() + done, bytes.size() - done, done); });
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace ostrel
