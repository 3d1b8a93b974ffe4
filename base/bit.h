#pragma once
// One of the eight data lines of a port, 0 (least significant) to 7.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace ostrel {

inline constexpr std::size_t kBitCount = 8;

// Thrown by Bit for a number outside 0..7: RuntimeError 380 "Invalid
// property value" naming the number.
[[noreturn]] void ThrowNoSuchBit(const std::string& number);

// A line number that is known to be 0..7. Any integer converts to it, checked,
// so that code holding a Bit never checks again.
class Bit {
public:
    // Throws RuntimeError 380 "Invalid property value" unless 0 <= index <= 7.
    template <std::integral Int>
    constexpr Bit(Int index)  // NOLINT(google-explicit-constructor): checked conversion
        : m_index(Checked(index)) {}

    // 0..7, to index arrays of kBitCount entries.
    constexpr std::size_t index() const noexcept { return m_index; }
    // The line's weight in the data register (1 << index).
    constexpr std::uint8_t mask() const noexcept {
        return static_cast<std::uint8_t>(1u << m_index);
    }

    friend constexpr bool operator==(Bit, Bit) noexcept = default;

private:
    template <std::integral Int>
    static constexpr std::uint8_t Checked(Int index) {
        if (std::cmp_less(index, 0) || std::cmp_greater_equal(index, kBitCount))
            ThrowNoSuchBit(std::to_string(index));
        return static_cast<std::uint8_t>(index);
    }

    std::uint8_t m_index;
};

}  // namespace ostrel
