// A fuzzed change file applied to a fuzzed setup file, after a whole file: the input is a
// 16-bit little-endian length, that many bytes of change file, then the setup file.  A damaged
// file is left as it was; otherwise the file keeps its length and ends exactly as the lines,
// applied one after another to every Default Printer record and every selectable printer in
// the order of the chain, leave it: only the bounded name, queue and .PRS fields change.
#include <algorithm>

#include "support/one_file.h"
#include "ops/change.h"
#include "fuzz_support.h"
#include "text/text.h"

using namespace usrdef;
using fuzz::Bytes;

namespace {

struct Field {
    std::size_t offset, width, bound;
};
constexpr Field kName{0, 37, 36};
constexpr Field kPrs{37, 13, 12};
constexpr Field kQueue{90, 80, 79};

std::string TextOf(const Bytes& image, std::size_t record, Field f) {
    std::string text;
    for (std::size_t i = 0; i < f.width && image[record + f.offset + i] != 0; ++i)
        text += static_cast<char>(image[record + f.offset + i]);
    return text;
}

void Put(Bytes& image, std::size_t record, Field f, const std::string& text) {
    for (std::size_t i = 0; i < f.bound; ++i)
        image[record + f.offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
}

bool Blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

void ApplyToRecord(const ops::ChangeLine& line, Bytes& image, std::size_t at) {
    const auto& s = line.slots;
    switch (line.operation) {
        case 'P':
            if (text::UpperCased(TextOf(image, at, kName)) != s[0]) return;
            Put(image, at, kName, s[1]);
            if (!Blank(s[2])) Put(image, at, kQueue, s[2]);
            if (!Blank(s[3])) Put(image, at, kPrs, s[3]);
            return;
        case 'Q':
            if (TextOf(image, at, kQueue) != s[0]) return;
            Put(image, at, kQueue, s[1]);
            if (!Blank(s[2])) Put(image, at, kName, s[2]);
            if (!Blank(s[3])) Put(image, at, kPrs, s[3]);
            return;
        case 'S':
            if (TextOf(image, at, kPrs) != s[0]) return;
            Put(image, at, kPrs, s[1]);
            return;
    }
}

Bytes Expected(const Bytes& file, const fuzz::Chain& chain, const std::vector<ops::ChangeLine>& lines) {
    Bytes image = file;
    for (const ops::ChangeLine& line : lines)
        for (const fuzz::Descriptor& d : chain.descriptors) {
            if (d.type == fuzz::kDefault) ApplyToRecord(line, image, d.offset);
            if (d.type == fuzz::kSelected)
                for (std::uint64_t k = 0; k < fuzz::EntryCount(d); ++k)
                    ApplyToRecord(line, image, d.offset + k * fuzz::kEntry);
        }
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t length = size >= 2 ? std::min<std::size_t>(fuzz::U16({data, size}, 0), size - 2) : 0;
    std::string_view text(reinterpret_cast<const char*>(data) + std::min<std::size_t>(size, 2), length);
    std::size_t fileStart = std::min<std::size_t>(size, 2) + length;
    const Bytes file = fuzz::ToBytes(data + fileStart, size - fileStart);
    const std::vector<ops::ChangeLine> lines = ops::ParseChangeFile(text);

    testing::FakePlatform fake;
    app::Run run(fake.platform);
    const Bytes earlier = fuzz::EarlierFile("EARLIER");
    fake.directory.files = {{"A.SET", earlier}, {"B.SET", file}};
    FUZZ_CHECK(testing::ChangeFile(run, {"A.SET", "A.SET"}, lines) == 0);
    FUZZ_CHECK(fake.console.text.empty());
    FUZZ_CHECK(fake.directory.files["A.SET"] == Expected(earlier, fuzz::WalkChain(earlier), lines));

    int result = testing::ChangeFile(run, {"B.SET", "B.SET"}, lines);
    const Bytes& after = fake.directory.files["B.SET"];
    const std::string& console = fake.console.text;
    if (!fuzz::IsSetupFile(file)) {
        FUZZ_CHECK(result == -1 && after == file);
        FUZZ_CHECK(console == "Error.  B.SET is not a WordPerfect SET file.\n\r");
        return 0;
    }
    const fuzz::Chain chain = fuzz::WalkChain(file);
    if (fuzz::ChangeDamaged(chain, file.size())) {
        FUZZ_CHECK(result == -1 && after == file);
        FUZZ_CHECK(console == "Error.  B.SET is damaged and was passed over.\n\r");
        return 0;
    }
    FUZZ_CHECK(result == 0 && console.empty());
    FUZZ_CHECK(after == Expected(file, chain, lines));

    // Only the bounded fields of printer records changed, never byte N of a field.
    std::vector<bool> owned(file.size(), false);
    auto own = [&](std::uint64_t record) {
        for (Field f : {kName, kPrs, kQueue})
            for (std::size_t i = 0; i < f.bound; ++i) owned[record + f.offset + i] = true;
    };
    for (const fuzz::Descriptor& d : chain.descriptors) {
        if (d.type == fuzz::kDefault) own(d.offset);
        if (d.type == fuzz::kSelected)
            for (std::uint64_t k = 0; k < fuzz::EntryCount(d); ++k) own(d.offset + k * fuzz::kEntry);
    }
    for (std::size_t at : fuzz::Differences(file, after)) FUZZ_CHECK(at < file.size() && owned[at]);
    return 0;
}
