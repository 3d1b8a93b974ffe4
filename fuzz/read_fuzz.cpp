// Fuzzes the settings reader and a save of what it read: any bytes either
// read as a record, which FormatSettings writes and the reader reads back to
// the same values, or end in one of the reader's own errors (62 past the end
// of the file, 6 a number too large for its field) or the writer's refusal of
// text it cannot store (380). No other error, exception, crash or hang.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "settings/codepage.h"
#include "settings/settings_reader.h"
#include "settings/settings_writer.h"

namespace ostrel::fuzz {
namespace {

constexpr std::size_t kCaptionLength = 5;

void ExpectSameAfterSave(const SettingsRecord& read, const SettingsRecord& again) {
    const std::int32_t port =
        read.portAddress == kFirstPortAddress ? kFirstPortAddress : kSecondPortAddress;
    Check(again.portAddress == port, "port address changed by a save");
    Check(again.modeNames == read.modeNames, "a mode name changed by a save");
    Check(again.styleNames == read.styleNames, "a style name changed by a save");
    Check(again.displayStyle == read.displayStyle, "the display style changed by a save");
    Check(again.bitMode == read.bitMode, "a bit mode changed by a save");
    for (std::size_t i = 0; i < kBitCount; ++i) {
        Check(again.captions[i] == FirstCharacters(read.captions[i], kCaptionLength),
              "caption " + std::to_string(i) + " is not its first five characters after a save");
    }
}

void RoundTrip(MemoryFile& file, const SettingsRecord& read) {
    std::string saved;
    try {
        saved = FormatSettings(read);
    } catch (const RuntimeError& e) {
        ExpectNumber(e, {380}, "FormatSettings of a record just read");
        ExpectDetail(e, "FormatSettings");
        return;
    }
    SettingsRecord again;
    try {
        again = ReadSettings(file.Hold(saved));
    } catch (const RuntimeError& e) {
        Fail("a saved file does not read back: error " + std::to_string(e.number()) + ": " +
             e.detail());
    }
    ExpectSameAfterSave(read, again);
    // A second save changes nothing: the writer's form is its own fixed point.
    Check(FormatSettings(again) == saved, "saving a saved file changes its bytes");
}

}  // namespace
}  // namespace ostrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ostrel;
    using namespace ostrel::fuzz;
    static MemoryFile file;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    SettingsRecord record;
    try {
        record = ReadSettings(file.Hold(bytes));
    } catch (const RuntimeError& e) {
        ExpectNumber(e, {62, 6}, "ReadSettings");
        ExpectDetail(e, "ReadSettings");
        return 0;
    }
    RoundTrip(file, record);
    return 0;
}
