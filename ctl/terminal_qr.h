#pragma once
// A QR code for a terminal, made by libqrencode (opened at run time, only
// when a code is drawn): two rows of modules a line in half-block
// characters, light modules in bright white on black whatever the
// terminal's colours, with the quiet zone of four modules the code needs
// around it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::ctl {

// The library's name as the package libqrencode4 installs it.
inline constexpr const char* kQrencodeLibrary = "libqrencode.so.4";

// Draws a square of `width` modules, `dark(x, y)` telling each one's colour;
// one line of text (with its colour codes) per two rows, each ending in '\n'.
std::string DrawQrModules(int width, const std::vector<bool>& dark);

// The QR code of `text` (error correction level M) drawn as DrawQrModules()
// does; nothing, with why in `why`, when the library cannot be opened or
// cannot encode it.
std::optional<std::string> TerminalQrCode(std::string_view text, std::string& why,
                                          const char* library = kQrencodeLibrary);

}  // namespace ostrel::ctl
