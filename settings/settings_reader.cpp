#include "settings/settings_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "base/path.h"
#include "base/regular_file.h"
#include "base/runtime_error.h"
#include "settings/codepage.h"

namespace ostrel {

namespace {

bool IsIgnored(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int DigitValue(char c, int radix) {
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    return value < radix ? value : -1;
}

double ParseRadix(std::string_view s, int radix) {
    // Accumulated as a double: the value is only range-checked afterwards, and
    // any value too long to be exact is far outside every field anyway.
    double value = 0;
    for (const char c : s) {
        const int digit = DigitValue(c, radix);
        if (digit < 0)
            break;
        value = value * radix + digit;
    }
    return value;
}

// Decimal magnitude of the collected number (the power of ten of its first
// significant digit), used only to tell a huge value from a tiny one when
// from_chars reports that the number is out of range.
bool IsHuge(std::string_view mantissa, long long exponent) {
    long long position = 0;
    bool seenPoint = false;
    long long intDigits = 0;
    for (const char c : mantissa) {
        if (c == '.') {
            seenPoint = true;
            continue;
        }
        if (!seenPoint) {
            if (c != '0' || intDigits > 0)
                ++intDigits;
        } else {
            --position;
            if (c != '0')
                break;
        }
    }
    const long long magnitude = intDigits > 0 ? intDigits - 1 : position;
    return magnitude + exponent >= 0;
}

// The line without the characters a number line may hold anywhere.
std::string WithoutIgnored(std::string_view line) {
    std::string s;
    s.reserve(line.size());
    for (const char c : line) {
        if (!IsIgnored(c))
            s += c;
    }
    return s;
}

// "&H1F" and "&O17"; any other letter after the "&" reads as 0.
double ParseRadixNumber(std::string_view s) noexcept {
    if (s[1] == 'H' || s[1] == 'h')
        return ParseRadix(s.substr(2), 16);
    if (s[1] == 'O' || s[1] == 'o')
        return ParseRadix(s.substr(2), 8);
    return 0;
}

// A decimal number as written: its sign, digits and point, and the exponent.
struct DecimalText {
    bool negative = false;
    std::string mantissa;      // "12.5", as from_chars reads it
    std::string exponentText;  // "e-3", or empty
    long long exponent = 0;    // its value, capped far beyond any double's range
};

// The exponent at `i` ("E", "e", "D" or "d", a sign, digits) into `number`;
// it counts only when digits follow its letter (and sign).
void ScanExponent(std::string_view s, std::size_t i, DecimalText& number) {
    if (i >= s.size() || (s[i] != 'E' && s[i] != 'e' && s[i] != 'D' && s[i] != 'd'))
        return;
    std::size_t j = i + 1;
    bool negative = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
        negative = s[j] == '-';
        ++j;
    }
    std::string digits;
    long long exponent = 0;
    for (; j < s.size() && IsDigit(s[j]); ++j) {
        digits += s[j];
        if (exponent < 1'000'000'000)
            exponent = exponent * 10 + (s[j] - '0');
    }
    if (digits.empty())
        return;
    number.exponentText = std::string("e") + (negative ? "-" : "") + digits;
    number.exponent = negative ? -exponent : exponent;
}

// The sign, the digits with at most one point, then the exponent; nothing
// when there is no digit before the rest of the line.
std::optional<DecimalText> ScanDecimal(std::string_view s) {
    DecimalText number;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        number.negative = s[i] == '-';
        ++i;
    }
    bool anyDigit = false;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        number.mantissa += s[i];
        anyDigit = true;
    }
    if (i < s.size() && s[i] == '.') {
        number.mantissa += s[i++];
        for (; i < s.size() && IsDigit(s[i]); ++i) {
            number.mantissa += s[i];
            anyDigit = true;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    ScanExponent(s, i, number);
    return number;
}

// The value of `number`; beyond a double's range, infinity or 0.
double DecimalValue(const DecimalText& number) {
    // A whole number of up to 15 digits stays exact as a double digit by
    // digit, so it needs no floating-point parsing: the lines of a settings
    // file are such numbers.
    constexpr std::size_t kExactDigits = 15;
    if (number.exponentText.empty() && number.mantissa.size() <= kExactDigits &&
        number.mantissa.find('.') == std::string::npos) {
        const double value = ParseRadix(number.mantissa, 10);
        return number.negative ? -value : value;
    }
    const std::string text = number.mantissa + number.exponentText;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        value = IsHuge(number.mantissa, number.exponent) ? std::numeric_limits<double>::infinity()
                                                         : 0.0;
    }
    return number.negative ? -value : value;
}

std::string MissingSettingsDetail(const std::string& path) {
    std::string detail = "cannot find " + Quoted(path);
    if (path.empty() || path.front() != '/') {
        detail += " in the current directory " + Quoted(CurrentDirectory().value_or("(unknown)")) +
                  "; the settings file is looked up by name in the directory the program is "
                  "started from, so place it there";
    }
    return detail;
}

}  // namespace

double ParseNumber(std::string_view line) noexcept {
    const std::string s = WithoutIgnored(line);
    if (s.size() >= 2 && s[0] == '&')
        return ParseRadixNumber(s);
    const std::optional<DecimalText> decimal = ScanDecimal(s);
    return decimal ? DecimalValue(*decimal) : 0;
}

std::int64_t RoundHalfEven(double value, bool& ok) noexcept {
    // 2^63 is exact as a double; everything below it in magnitude converts.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(value)) {
        ok = false;
        return 0;
    }
    if (std::fabs(value) < kLimit) {
        const auto whole = static_cast<std::int64_t>(value);
        if (static_cast<double>(whole) == value) {
            ok = true;
            return whole;
        }
    }
    double rounded = std::round(value);  // halves away from zero
    if (std::fabs(value - std::trunc(value)) == 0.5)
        rounded = 2.0 * std::round(value / 2.0);
    if (rounded >= kLimit || rounded < -kLimit) {
        ok = false;
        return 0;
    }
    ok = true;
    return static_cast<std::int64_t>(rounded);
}

SettingsReader::SettingsReader(std::string path)
    : m_path(std::move(path)),
      m_bytes(ReadRegularFile(m_path, kSettingsFileLimit, MissingSettingsDetail)) {}

std::string SettingsReader::Where() const {
    return Where(m_line);
}

std::string SettingsReader::Where(int line) const {
    return Quoted(m_path) + ", line " + std::to_string(line);
}

std::string_view SettingsReader::NextLine() {
    ++m_line;
    if (m_pos >= m_bytes.size()) {
        std::string detail = Where() + ": the file ends before this line";
        if (m_bytes.find('\r') == std::string::npos && m_bytes.find('\n') != std::string::npos) {
            detail +=
                " (its lines end in LF alone, so it reads as a single line; every line must "
                "end in CR LF: convert it with `sed -i 's/$/\\r/' " +
                m_path + "` or `unix2dos " + m_path + "`)";
        } else {
            detail += " (the file must hold " + std::to_string(kSettingsLineCount) + " lines)";
        }
        throw RuntimeError(ErrorCode::InputPastEndOfFile, detail);
    }
    const std::string_view all(m_bytes);
    const std::size_t cr = all.find('\r', m_pos);
    const std::size_t end = cr == std::string_view::npos ? all.size() : cr;
    const std::string_view line = all.substr(m_pos, end - m_pos);
    m_pos = end;
    if (cr != std::string_view::npos) {
        ++m_pos;
        if (m_pos < all.size() && all[m_pos] == '\n')
            ++m_pos;
    }
    return line;
}

namespace {

// The next number line, rounded and range-checked for a field of type Int.
template <class Int>
Int ReadNumber(SettingsReader& reader, std::string_view line) {
    constexpr std::int64_t low = std::numeric_limits<Int>::min();
    constexpr std::int64_t high = std::numeric_limits<Int>::max();
    bool ok = false;
    const std::int64_t value = RoundHalfEven(ParseNumber(line), ok);
    if (!ok || value < low || value > high) {
        throw RuntimeError(ErrorCode::Overflow,
                           reader.Where() + ": " + QuotedExcerpt(DecodeWestern(line)) +
                               " does not fit a " + std::to_string(sizeof(Int) * 8) +
                               "-bit number (" + std::to_string(low) + " to " +
                               std::to_string(high) + ")");
    }
    return static_cast<Int>(value);
}

}  // namespace

std::int32_t SettingsReader::ReadInt32() {
    const std::string_view line = NextLine();
    return ReadNumber<std::int32_t>(*this, line);
}

std::int16_t SettingsReader::ReadInt16() {
    const std::string_view line = NextLine();
    return ReadNumber<std::int16_t>(*this, line);
}

std::string SettingsReader::ReadText() {
    return DecodeWestern(NextLine());
}

void SettingsReader::ReadHeader(SettingsRecord& record) {
    ForEachHeaderLine([&](SettingsField field, std::size_t index) {
        switch (field) {
            case SettingsField::PortAddress:
                record.portAddress = ReadInt32();
                break;
            case SettingsField::ModeName:
                record.modeNames[index] = ReadText();
                break;
            case SettingsField::StyleName:
                record.styleNames[index] = ReadText();
                break;
            case SettingsField::DisplayStyle:
                record.displayStyle = static_cast<DisplayStyle>(ReadInt16());
                break;
            case SettingsField::BitMode:
            case SettingsField::Caption:
                break;  // a bit's lines, not the header's
        }
    });
}

int SettingsReader::ReadBit(SettingsRecord& record, Bit bit) {
    int modeLine = 0;
    ForEachBitLine([&](SettingsField field) {
        switch (field) {
            case SettingsField::BitMode:
                record.bitMode[bit.index()] = static_cast<BitMode>(ReadInt16());
                modeLine = m_line;
                break;
            case SettingsField::Caption:
                // One byte is one character in the Western code page.
                record.captions[bit.index()] =
                    DecodeWestern(NextLine().substr(0, kCaptionKeptCharacters));
                break;
            case SettingsField::PortAddress:
            case SettingsField::ModeName:
            case SettingsField::StyleName:
            case SettingsField::DisplayStyle:
                break;  // the header's lines
        }
    });
    return modeLine;
}

namespace {

// A stored list index the list of `count` items cannot take is error 380,
// as it would be when selecting it. `named` names the value with its index
// ("mode 9 of bit 0").
void CheckStoredIndex(int index, int count, const std::string& where, const std::string& named) {
    if (index < -1 || index >= count) {
        throw RuntimeError(
            ErrorCode::InvalidPropertyValue,
            where + ": " + named + " is not in its list (-1 to " + std::to_string(count - 1) + ")");
    }
}

}  // namespace

SettingsRecord ReadSettingsForSetUp(const std::string& path) {
    SettingsReader reader(path);
    SettingsRecord stored;
    reader.ReadHeader(stored);
    const int style = static_cast<int>(stored.displayStyle);
    CheckStoredIndex(style, kStyleCount, reader.Where(), "display style " + std::to_string(style));
    for (std::size_t bit = 0; bit < kBitCount; ++bit) {
        const int modeLine = reader.ReadBit(stored, bit);
        const int mode = static_cast<int>(stored.bitMode[bit]);
        CheckStoredIndex(mode, kModeCount, reader.Where(modeLine),
                         "mode " + std::to_string(mode) + " of bit " + std::to_string(bit));
    }
    return stored;
}

SettingsRecord ReadSettings(const std::string& path) {
    SettingsReader reader(path);
    SettingsRecord record;
    reader.ReadHeader(record);
    for (std::size_t i = 0; i < kBitCount; ++i)
        reader.ReadBit(record, i);
    return record;
}

}  // namespace ostrel
