// The three queries on a fuzzed setup file, after a whole one: the input is one byte n, n bytes
// of searched name (cut at a NUL, as a command-line argument is), then the setup file.  No
// file changes; a file gives one hit line at most, for its first Default Printer record that
// matches, and none when it is damaged.
#include <algorithm>

#include "fuzz_support.h"
#include "support/one_file.h"
#include "text/text.h"

using namespace usrdef;
using fuzz::Bytes;

namespace {

std::string FieldText(const Bytes& file, std::size_t at, std::size_t width) {
    std::string text;
    for (std::size_t i = 0; i < width && file[at + i] != 0; ++i) text += static_cast<char>(file[at + i]);
    return text;
}

std::string Backslashed(std::string text) {
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// The hit line the file must give, or "".
std::string ExpectedLine(ops::QueryKind mode, const Bytes& file, const std::string& name, std::string searched) {
    if (!fuzz::IsSetupFile(file)) return "";
    fuzz::Chain chain = fuzz::WalkChain(file);
    if (fuzz::QueryDamaged(chain, file.size())) return "";
    if (mode == ops::QueryKind::Queue) searched = Backslashed(searched);
    searched = text::UpperCased(searched);
    for (const fuzz::Descriptor& d : chain.descriptors) {
        if (d.type != fuzz::kDefault) continue;
        switch (mode) {
            case ops::QueryKind::Printer:
                if (text::UpperCased(FieldText(file, d.offset, 37)) == searched)
                    return "File " + name + " has " + searched + " selected as Default Printer.\n\r\r";
                break;
            case ops::QueryKind::Prs:
                if (text::UpperCased(FieldText(file, d.offset + 37, 13)) == searched)
                    return "File " + name + " has " + searched + " selected as Default .PRS File.\n\r";
                break;
            default:
                if (text::UpperCased(Backslashed(FieldText(file, d.offset + 90, 80))) == searched)
                    return "File " + name + " has " + searched + " selected as Default Print Queue.\n\r";
                break;
        }
    }
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t n = size > 0 ? std::min<std::size_t>(data[0], size - 1) : 0;
    std::string argument(reinterpret_cast<const char*>(data) + (size > 0), n);
    argument = argument.substr(0, argument.find('\0'));
    std::size_t fileStart = (size > 0) + n;
    const Bytes file = fuzz::ToBytes(data + fileStart, size - fileStart);
    const Bytes earlier = fuzz::EarlierFile("EARLIER");

    for (ops::QueryKind mode : {ops::QueryKind::Printer, ops::QueryKind::Queue, ops::QueryKind::Prs}) {
        testing::FakePlatform fake;
        app::Run run(fake.platform);
        fake.directory.files = {{"A.SET", earlier}, {"B.SET", file}};
        std::string searched = text::UpperCased(argument);  // as the driver hands it on
        std::string wantEarlier = ExpectedLine(mode, earlier, "A.SET", searched);
        FUZZ_CHECK(testing::QueryFile(run, {"A.SET", "A.SET"}, mode, searched) == 0);
        FUZZ_CHECK(fake.console.text == wantEarlier);
        fake.console.text.clear();

        std::string want = ExpectedLine(mode, file, "B.SET", searched);
        int result = testing::QueryFile(run, {"B.SET", "B.SET"}, mode, searched);
        FUZZ_CHECK(fake.directory.files["A.SET"] == earlier);
        FUZZ_CHECK(fake.directory.files["B.SET"] == file);
        if (!fuzz::IsSetupFile(file)) {
            FUZZ_CHECK(result == -1 && fake.console.text == "Error.  B.SET is not a WordPerfect SET file.\n\r");
        } else if (fuzz::QueryDamaged(fuzz::WalkChain(file), file.size())) {
            FUZZ_CHECK(result == -1 && fake.console.text == "Error.  B.SET is damaged and was passed over.\n\r");
        } else {
            FUZZ_CHECK(result == 0);
            // A line longer than 255 characters is cut, as every formatted message is.
            FUZZ_CHECK(fake.console.text == want.substr(0, 255));
        }
    }
    return 0;
}
