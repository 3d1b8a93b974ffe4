#pragma once
// The page's pairing token: a file private to its owner holding one line of
// at least 128 random bits from the kernel, written URL-safe (base64url
// without padding), so that it can stand in a URL's fragment. Whoever holds
// it may use the page; a new token ends every session made with the old one.

#include <string>
#include <string_view>

namespace ostrel::web {

// The fewest characters a token may have: 22 base64url characters hold 128 bits.
inline constexpr std::size_t kMinTokenLength = 22;

// A new token of 256 random bits (getrandom), 43 characters. Throws
// RuntimeError when the kernel gives no random bytes.
std::string NewToken();

// Whether `token` is a token: kMinTokenLength characters or more, every one
// of A-Z a-z 0-9 - _.
bool IsToken(std::string_view token);

// Writes `token` and a line end to `path` whole: a new file made 0600 beside
// it, synced and renamed over it, so that no reader sees half a token. Makes
// the folder (0700) when it is missing. Throws RuntimeError naming the file.
void WriteToken(const std::string& path, const std::string& token);

// The token in `path`, its first line. When the file is missing, a new one
// is made (NewToken(), WriteToken()). Throws RuntimeError 75 for a file that
// its group or others may read or write (naming its mode and the chmod that
// mends it) or that is no regular file, 380 for a first line that is no
// token (IsToken()), and the errors of reading it.
std::string LoadOrMakeToken(const std::string& path);

// Whether `a` and `b` are the same, in a time that does not depend on where
// they first differ.
bool SameSecret(std::string_view a, std::string_view b) noexcept;

// `bytes` in base64url without padding.
std::string Base64Url(std::string_view bytes);

}  // namespace ostrel::web
