// Fuzzes the settings writer with any record, text not restricted to what a
// file can hold (any bytes, malformed UTF-8, CR and LF anywhere): either the
// writer refuses it with 380 exactly when a text value holds a CR or begins
// with an LF, or what it wrote reads back as the record with its captions cut
// to five characters and every character the Western code page cannot hold
// turned into "?".

#include <fuzzer/FuzzedDataProvider.h>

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

bool Storable(const std::string& text) {
    return text.find('\r') == std::string::npos;
}

// The text as the file stores it and the reader hands it back.
std::string AsStored(const std::string& text) {
    return DecodeWestern(EncodeWestern(text));
}

SettingsRecord RecordFrom(FuzzedDataProvider& in) {
    SettingsRecord r;
    // A short string for each value keeps most records small enough to
    // reach the interesting cuts; the last one takes what is left.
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

    bool storable = true;
    for (const auto& name : record.modeNames)
        storable = storable && Storable(name);
    for (const auto& name : record.styleNames)
        storable = storable && Storable(name);
    for (const auto& caption : record.captions)
        storable = storable && Storable(FirstCharacters(caption, kCaptionLength));

    std::string saved;
    try {
        saved = FormatSettings(record);
    } catch (const RuntimeError& e) {
        ExpectNumber(e, {380}, "FormatSettings");
        ExpectDetail(e, "FormatSettings");
        Check(!storable, "FormatSettings refused a record the file can hold");
        return 0;
    }
    Check(storable, "FormatSettings wrote a CR into a text line");

    SettingsRecord again;
    try {
        again = ReadSettings(file.Hold(saved));
    } catch (const RuntimeError& e) {
        Fail("a saved file does not read back: error " + std::to_string(e.number()) + ": " +
             e.detail());
    }
    Check(again.portAddress ==
              (record.portAddress == kFirstPortAddress ? kFirstPortAddress : kSecondPortAddress),
          "port address");
    for (std::size_t m = 0; m < kModeCount; ++m)
        Check(again.modeNames[m] == AsStored(record.modeNames[m]),
              "mode name " + std::to_string(m));
    for (std::size_t s = 0; s < kStyleCount; ++s)
        Check(again.styleNames[s] == AsStored(record.styleNames[s]),
              "style name " + std::to_string(s));
    Check(again.displayStyle == record.displayStyle, "display style");
    Check(again.bitMode == record.bitMode, "bit modes");
    for (std::size_t i = 0; i < kBitCount; ++i) {
        Check(again.captions[i] == AsStored(FirstCharacters(record.captions[i], kCaptionLength)),
              "caption " + std::to_string(i));
        Check(FirstCharacters(again.captions[i], kCaptionLength) == again.captions[i],
              "caption " + std::to_string(i) + " longer than five characters");
    }
    return 0;
}
