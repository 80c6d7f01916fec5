// Collection through the driver (usrdef -cd) of a fuzzed setup file between two whole ones:
// no setup file changes; the datafile holds one record per file that has a whole first
// Default Printer packet, each with the bytes of its own file; a damaged file gets the damaged
// line and no record.
#include "app/usrdef.h"
#include "fuzz_support.h"

using namespace usrdef;
using fuzz::Bytes;

namespace {

// The record a file must give, or nothing.
std::optional<Bytes> RecordOf(const std::string& name, const Bytes& file) {
    if (!fuzz::IsSetupFile(file)) return std::nullopt;
    fuzz::Chain chain = fuzz::WalkChain(file);
    const fuzz::Descriptor* first = fuzz::FirstOfType(chain, fuzz::kDefault);
    if (fuzz::CollectDamaged(chain, file.size()) || !first) return std::nullopt;
    return testing::DatafileRecordBytes(name, first->offset,
                                        Bytes(file.begin() + first->offset, file.begin() + first->offset + fuzz::kRecord));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes fuzzed = fuzz::ToBytes(data, size);
    const Bytes before = fuzz::EarlierFile("BEFORE");
    const Bytes after = fuzz::EarlierFile("AFTER");
    testing::FakePlatform fake;
    fake.directory.files = {{"A.SET", before}, {"B.SET", fuzzed}, {"C.SET", after}};
    const std::vector<std::string> args{"usrdef", "-cd"};
    FUZZ_CHECK(app::Main(args, fake.platform) == 0);

    // Collection reads only.
    FUZZ_CHECK(fake.directory.files["A.SET"] == before);
    FUZZ_CHECK(fake.directory.files["B.SET"] == fuzzed);
    FUZZ_CHECK(fake.directory.files["C.SET"] == after);

    Bytes want = *RecordOf("A.SET", before);
    std::optional<Bytes> middle = RecordOf("B.SET", fuzzed);
    if (middle) want.insert(want.end(), middle->begin(), middle->end());
    Bytes last = *RecordOf("C.SET", after);
    want.insert(want.end(), last.begin(), last.end());
    FUZZ_CHECK(fake.directory.files.count("USRDEF.DAT") == 1);
    FUZZ_CHECK(fake.directory.files["USRDEF.DAT"] == want);

    const std::string& console = fake.console.text;
    bool setup = fuzz::IsSetupFile(fuzzed);
    fuzz::Chain chain = fuzz::WalkChain(fuzzed);
    FUZZ_CHECK(fuzz::Contains(console, "Error.  B.SET is not a WordPerfect SET file.\n\r") == !setup);
    FUZZ_CHECK(fuzz::Contains(console, "Error.  B.SET is damaged and was passed over.\n\r") ==
               (setup && fuzz::CollectDamaged(chain, fuzzed.size())));
    FUZZ_CHECK(fuzz::Contains(console, "No default printer data found in B.SET\n\r") ==
               (setup && !chain.damaged && !fuzz::FirstOfType(chain, fuzz::kDefault)));
    FUZZ_CHECK(fuzz::Contains(console, "Default printer for B.SET is ") == middle.has_value());
    FUZZ_CHECK(console.ends_with("Done."));
    return 0;
}
