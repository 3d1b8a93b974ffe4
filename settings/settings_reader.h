#pragma once
// Reading "ostrel.cfg": 30 lines of Western (Windows-1252) text in the order
// of settings_layout.h. A line ends at CR or CR LF; a lone LF is part of the
// line. The reader hands out the header and then one bit at a time, so a
// caller can interleave them with other work and a short file fails exactly
// at the line that is missing.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/bit.h"
#include "settings/settings_layout.h"
#include "settings/settings_record.h"

namespace ostrel {

inline constexpr const char* kSettingsFileName = "ostrel.cfg";
// A settings file is about 300 bytes; anything above this is refused unread.
inline constexpr std::size_t kSettingsFileLimit = 1024 * 1024;

// A caption keeps its first this many characters: far more than its button
// can show at once (about a dozen) or the file keeps (five), so a caption
// line of any length costs the windows no more than a short one.
inline constexpr std::size_t kCaptionKeptCharacters = 64;

// The number syntax of a number line: blanks, tabs and LFs anywhere are
// ignored; an optional sign, digits, an optional fraction and exponent, or a
// radix prefix "&H" (hexadecimal) or "&O" (octal); reading stops at the first
// character that cannot continue the number; no number at all gives 0.
// Returns the value before rounding (may be +-inf for a huge exponent).
double ParseNumber(std::string_view line) noexcept;

// ParseNumber, rounded half-to-even; throws nothing, reports range by `ok`.
// Used by the readers below, which turn !ok into error 6 "Overflow".
std::int64_t RoundHalfEven(double value, bool& ok) noexcept;

class SettingsReader {
public:
    // Reads the whole file (as ReadRegularFile, at most kSettingsFileLimit
    // bytes). Throws RuntimeError 53 "File not found" (or the matching error
    // for another failure) naming the file.
    explicit SettingsReader(std::string path);

    // Each reads lines in file order into `record` and leaves the rest of
    // it alone. They throw RuntimeError 62 "Input past end of file" when no
    // line is left, and 6 "Overflow" when a number does not fit its field;
    // the detail names the file and the line number.
    //
    // The header: the port address, the mode and style names, the display style.
    void ReadHeader(SettingsRecord& record);
    // The next bit's mode and caption (its first kCaptionKeptCharacters
    // characters); bits are read in order 0 to 7 after
    // the header. Returns the number of the mode's line, for an error about
    // the mode found once its caption has been read.
    int ReadBit(SettingsRecord& record, Bit bit);

    // Each reads the next line, whatever it holds, with the errors above.
    std::int32_t ReadInt32();
    std::int16_t ReadInt16();
    std::string ReadText();  // decoded to UTF-8, as is

    // The number of the line read last (1-based; 0 before the first read).
    int lineNumber() const noexcept { return m_line; }
    const std::string& path() const noexcept { return m_path; }

    // "\"ostrel.cfg\", line 14": where the last line (or `line`) came from,
    // for error details.
    std::string Where() const;
    std::string Where(int line) const;

private:
    std::string_view NextLine();  // raw bytes, or throws 62

    std::string m_path;
    std::string m_bytes;
    std::size_t m_pos = 0;
    int m_line = 0;
};

// Reads the whole record in file order.
SettingsRecord ReadSettings(const std::string& path);

// Reads the settings file `path` as the setup window shows it: the record as
// the reader gives it, and 380 "Invalid property value" for a stored style
// outside -1..3 or a mode outside -1..7 (no item of its list), naming the file
// and the line, raised as soon as that line is read. Otherwise throws as the
// reader does (53, 62, 6).
SettingsRecord ReadSettingsForSetUp(const std::string& path);

}  // namespace ostrel
