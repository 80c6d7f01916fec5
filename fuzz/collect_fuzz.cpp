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
    return testing::DatafileRecordBytes(
        name, first->offset, Bytes(file.begin() + first->offset, file.begin() + first->offset + fuzz::kRecord));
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

    // What the run wrote for B.SET lies between the lines of the two whole files, which are
    // known from a run without it; B.SET's own fields cannot pass for a message then.
    static const std::string kWithout = [&] {
        testing::FakePlatform without;
        without.directory.files = {{"A.SET", before}, {"C.SET", after}};
        app::Main(args, without.platform);
        return without.console.text;
    }();
    const std::size_t split = kWithout.find("Default printer for C.SET is ");
    const std::string head = kWithout.substr(0, split), tail = kWithout.substr(split);
    const std::string& console = fake.console.text;
    FUZZ_CHECK(console.size() >= head.size() + tail.size() && console.starts_with(head) && console.ends_with(tail));
    const std::string own = console.substr(head.size(), console.size() - head.size() - tail.size());

    fuzz::Chain chain = fuzz::WalkChain(fuzzed);
    if (!fuzz::IsSetupFile(fuzzed))
        FUZZ_CHECK(own == "Error.  B.SET is not a WordPerfect SET file.\n\r");
    else if (fuzz::CollectDamaged(chain, fuzzed.size()))
        FUZZ_CHECK(own == "Error.  B.SET is damaged and was passed over.\n\r");
    else if (!middle)
        FUZZ_CHECK(own == "No default printer data found in B.SET\n\r");
    else
        FUZZ_CHECK(own.starts_with("Default printer for B.SET is ") &&
                   fuzz::Contains(own, "\n\rDefault Printer Information for         B.SET\n\r"));
    FUZZ_CHECK(console.ends_with("Done."));
    return 0;
}
