// Fuzzes the settings writer with any record, text not restricted to what a
// file can hold (any bytes, malformed UTF-8, CR and LF anywhere): either the
// writer refuses it with 380 exactly when a text value holds a CR, or what it
// wrote reads back as the record with its captions cut to five characters and
// every character the Western code page cannot hold turned into "?".

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/utf8.h"
#include "fuzz/fuzz_support.h"
#include "settings/codepage.h"
#include "settings/settings_writer.h"

namespace ostrel::fuzz {
namespace {

// Calls `f` on each text value of `record`: the mode and style names and the
// captions.
template <typename F>
void ForEachText(SettingsRecord& record, F f) {
    for (auto& name : record.modeNames)
        f(name);
    for (auto& name : record.styleNames)
        f(name);
    for (auto& caption : record.captions)
        f(caption);
}

SettingsRecord RecordFrom(FuzzedDataProvider& in) {
    SettingsRecord r;
    // A short string for each value keeps most records small enough to
    // reach the interesting cuts.
    r.portAddress = in.ConsumeBool() ? kFirstPortAddress : in.ConsumeIntegral<std::int32_t>();
    for (auto& name : r.modeNames)
        name = in.ConsumeRandomLengthString(24);
    for (auto& name : r.styleNames)
        name = in.ConsumeRandomLengthString(24);
    r.displayStyle = static_cast<DisplayStyle>(in.ConsumeIntegral<std::int16_t>());
    for (std::size_t i = 0; i < kBitCount; ++i) {
        r.bitMode[i] = static_cast<BitMode>(in.ConsumeIntegral<std::int16_t>());
        r.captions[i] = in.ConsumeRandomLengthString(16);
    }
    return r;
}

}  // namespace
}  // namespace ostrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ostrel;
    using namespace ostrel::fuzz;
    static MemoryFile file;
    FuzzedDataProvider in(data, size);
    const SettingsRecord record = RecordFrom(in);

    // The file holds the record as a save keeps it, every text in the
    // Western code page.
    SettingsRecord want = AsSaved(record);
    bool storable = true;
    ForEachText(want, [&](const std::string& text) {
        storable = storable && text.find('\r') == std::string::npos;
    });

    std::string saved;
    try {
        saved = FormatSettings(record);
    } catch (const RuntimeError& e) {
        ExpectError(e, {380}, "FormatSettings");
        Check(!storable, "FormatSettings refused a record the file can hold");
        return 0;
    }
    Check(storable, "FormatSettings wrote a CR into a text line");

    const SettingsRecord again = ReadBack(file, saved);
    ForEachText(want, [](std::string& text) { text = DecodeWestern(EncodeWestern(text)); });
    ExpectRecord(again, want, "by a save");
    for (std::size_t i = 0; i < kBitCount; ++i) {
        Check(FirstCharacters(again.captions[i], kCaptionLength) == again.captions[i],
              "caption " + std::to_string(i) + " longer than five characters");
    }
    return 0;
}
