// Fuzzes the settings reader and a save of what it read: any bytes either
// read as a record, which FormatSettings writes and the reader reads back to
// the same values, or end in one of the reader's own errors (62 past the end
// of the file, 6 a number too large for its field) or the writer's refusal of
// text it cannot store (380). No other error, exception, crash or hang.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "settings/settings_reader.h"
#include "settings/settings_writer.h"

namespace ostrel::fuzz {
namespace {

void RoundTrip(MemoryFile& file, const SettingsRecord& read) {
    std::string saved;
    try {
        saved = FormatSettings(read);
    } catch (const RuntimeError& e) {
        ExpectError(e, {380}, "FormatSettings of a record just read");
        return;
    }
    const SettingsRecord again = ReadBack(file, saved);
    ExpectRecord(again, AsSaved(read), "by a save");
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
        ExpectError(e, {62, 6}, "ReadSettings");
        return 0;
    }
    RoundTrip(file, record);
    return 0;
}
