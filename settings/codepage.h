#pragma once
// The Western code page (Windows-1252) the settings file is stored in.

#include <string>
#include <string_view>

namespace ostrel {

// Every byte decodes; the five bytes the code page leaves undefined map to
// U+0081, U+008D, U+008F, U+0090 and U+009D, so that decoding and encoding
// again gives back the same bytes.
std::string DecodeWestern(std::string_view bytes);

// Characters the code page cannot hold (and malformed UTF-8) become "?".
std::string EncodeWestern(std::string_view utf8);

}  // namespace ostrel
