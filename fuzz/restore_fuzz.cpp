// Restoring a saved record (the input's first 241 bytes) into a fuzzed setup file (the rest):
// MatchSelectedPrinter, then WriteDefaultPrinter when it chose an entry, each applied through
// the store on a file opened for it, after a whole restore of an earlier file.  A damaged file is left as it was;
// otherwise only the marks of selectable printers, the Default Printer record (in place, in a reclaimed deleted packet
// with its descriptor retyped, or in an appended block of 291 bytes linked from the last block) change, the record
// written is the chosen entry of this file, and the one-open restore the Set loop uses does exactly the same.
#include <algorithm>
#include <cstring>

#include <functional>

#include "support/one_file.h"
#include "fuzz_support.h"
#include "ops/restore.h"
#include "store/setup_file.h"

using namespace usrdef;
using fuzz::Bytes;

namespace {

constexpr std::size_t kMarginsStart = 77, kMarginsEnd = 85, kFlags = 85;

// Opens name through the store, lets `decide` judge its image, says the lines and applies the
// edits as the program's steps do; 0 when the outcome was done and applied.
int Step(testing::FakePlatform& fake, const std::string& name,
         const std::function<ops::Outcome(std::span<const std::uint8_t>)>& decide) {
    app::Run run(fake.platform);
    store::Opened opened = store::OpenSetupFile(fake.directory, {name, name}, store::Access::Update);
    if (opened.result == store::OpenResult::NotSetupFile)
        run.Say("Error.  %s is not a WordPerfect SET file.", name.c_str());
    if (opened.result != store::OpenResult::Opened) return -1;
    const ops::Outcome outcome = decide(opened.setup.image);
    run.Say(outcome.say);
    if (const std::optional<store::EditFailure> failure = store::ApplyEdits(*opened.setup.file, outcome.write)) {
        run.Say(failure->format, name.c_str());
        return -1;
    }
    run.Say(outcome.then);
    (void)opened.setup.file->close();  // what the target checks is the image, not the close
    return outcome.done ? 0 : -1;
}

// The match, then the write of the entry chosen; the record is the chosen one.
int Match(testing::FakePlatform& fake, const std::string& name, format::DefaultPrinter& record) {
    return Step(fake, name, [&](std::span<const std::uint8_t> image) {
        ops::Matched matched = ops::MatchSelectedPrinter(image, name, record);
        if (matched.chosen) record = *matched.chosen;
        return matched.outcome;
    });
}
int Write(testing::FakePlatform& fake, const std::string& name, const format::DefaultPrinter& record) {
    return Step(fake, name,
                [&](std::span<const std::uint8_t> image) { return ops::WriteDefaultPrinter(image, name, record); });
}

format::DefaultPrinter Saved(const Bytes& raw) {
    format::DefaultPrinter printer;
    std::copy(raw.begin(), raw.end(), printer.raw.begin());
    return printer;
}

struct Outcome {
    int match = -1;
    int write = -1;
    Bytes file;
    Bytes afterMatch;  // the file between the two steps
    std::string console;
    format::DefaultPrinter record;
};

// Match, then write when a printer was chosen, each opening the file, after restoring an
// earlier file in the same way.
Outcome InTwoSteps(const Bytes& saved, const Bytes& file) {
    testing::FakePlatform fake;
    Bytes earlier = fuzz::EarlierFile("EARLIER");
    fake.directory.files = {{"A.SET", earlier}, {"B.SET", file}};
    format::DefaultPrinter earlierRecord =
        format::ByteView(earlier).record<format::DefaultPrinter>(60 + fuzz::kEntry).value();
    FUZZ_CHECK(Match(fake, "A.SET", earlierRecord) == 0);
    FUZZ_CHECK(Write(fake, "A.SET", earlierRecord) == 0);
    fake.console.text.clear();

    Outcome out;
    format::DefaultPrinter record = Saved(saved);
    out.match = Match(fake, "B.SET", record);
    out.afterMatch = fake.directory.files["B.SET"];
    if (out.match == 0) out.write = Write(fake, "B.SET", record);
    out.file = fake.directory.files["B.SET"];
    out.console = fake.console.text;
    out.record = record;
    out.record.setMargins(1);  // as the write stores it
    return out;
}

Outcome InOneOpen(const Bytes& saved, const Bytes& file) {
    testing::FakePlatform fake;
    app::Run run(fake.platform);
    fake.directory.files = {{"B.SET", file}};
    Outcome out;
    out.match = testing::RestoreFile(run, {"B.SET", "B.SET"}, Saved(saved));
    out.file = fake.directory.files["B.SET"];
    out.console = fake.console.text;
    return out;
}

bool SameButMargins(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    for (std::size_t i = 0; i < fuzz::kEntry; ++i)
        if ((i < kMarginsStart || i >= kMarginsEnd) && a[i] != b[i]) return false;
    return true;
}

void Check(const Bytes& saved, const Bytes& file) {
    const Outcome two = InTwoSteps(saved, file);
    const Outcome one = InOneOpen(saved, file);
    FUZZ_CHECK(one.file == two.file);
    FUZZ_CHECK(one.console == two.console);
    FUZZ_CHECK(one.match == (two.match == 0 ? two.write : -1));

    const Bytes& after = two.file;
    if (!fuzz::IsSetupFile(file)) {
        FUZZ_CHECK(after == file && two.match == -1);
        FUZZ_CHECK(two.console == "Error.  B.SET is not a WordPerfect SET file.\n\r");
        return;
    }
    const fuzz::Chain chain = fuzz::WalkChain(file);
    if (fuzz::RestoreDamaged(chain, file.size())) {
        FUZZ_CHECK(after == file && two.match == -1);
        FUZZ_CHECK(two.console == "Error.  B.SET is damaged and was passed over.\n\r");
        return;
    }
    FUZZ_CHECK(!fuzz::Contains(two.console, "damaged"));

    // The bytes a restore owns: the marks of the selectable printers, the Default Printer
    // record, the reclaimed packet and the type of its descriptor, the last NextHeader.
    std::vector<bool> owned(file.size(), false);
    auto own = [&owned](std::uint64_t start, std::uint64_t length) {
        for (std::uint64_t i = start; i < start + length && i < owned.size(); ++i) owned[i] = true;
    };
    std::vector<std::uint32_t> entries;
    for (const fuzz::Descriptor& d : chain.descriptors)
        if (d.type == fuzz::kSelected)
            for (std::uint64_t k = 0; k < fuzz::EntryCount(d); ++k)
                entries.push_back(static_cast<std::uint32_t>(d.offset + k * fuzz::kEntry));
    for (std::uint32_t entry : entries) own(entry + kFlags, 1);

    if (two.match != 0) {
        // No choice: only marks were cleared, nothing else written, nothing said.
        FUZZ_CHECK(after.size() == file.size() && two.console.empty());
        for (std::size_t at : fuzz::Differences(file, after)) FUZZ_CHECK(owned[at] && file[at] == 1 && after[at] == 0);
        return;
    }

    // The match changed marks only.
    for (std::size_t at : fuzz::Differences(file, two.afterMatch)) FUZZ_CHECK(at < file.size() && owned[at]);

    const fuzz::Descriptor* current = fuzz::FirstOfType(chain, fuzz::kDefault);
    const fuzz::Descriptor* reclaim = current ? nullptr : fuzz::Reclaimable(chain, file.size());
    std::uint64_t recordAt;
    if (current) {
        recordAt = current->offset;
        FUZZ_CHECK(two.console == "Successfully updated Default Printer Data for B.SET\n\r");
        FUZZ_CHECK(after.size() == file.size());
    } else if (reclaim) {
        recordAt = reclaim->offset;
        own(reclaim->position, 2);
        FUZZ_CHECK(two.console == "Reclaiming deleted Prefix in B.SET\n\r");
        FUZZ_CHECK(after.size() == file.size());
        FUZZ_CHECK(fuzz::U16(after, reclaim->position) == fuzz::kDefault);
    } else {
        recordAt = file.size() + 50;
        std::uint32_t lastHeader = chain.headers.back().position;
        own(lastHeader + 6, 4);
        FUZZ_CHECK(two.console == "Appending new Prefix in B.SET\n\r");
        FUZZ_CHECK(after.size() == file.size() + 291);
        testing::Image block;
        block.block(0, 0xFFFB, 5, 0).slot(10, fuzz::kDefault, fuzz::kRecord, static_cast<std::uint32_t>(recordAt));
        block.put8(49, 0);
        FUZZ_CHECK(std::equal(block.bytes.begin(), block.bytes.end(),
                              after.begin() + static_cast<std::ptrdiff_t>(file.size())));
        FUZZ_CHECK(fuzz::U32(after, lastHeader + 6) == file.size());
    }
    own(recordAt, fuzz::kRecord);
    for (std::size_t at : fuzz::Differences(file, after)) FUZZ_CHECK(at >= file.size() || owned[at]);

    // The record written is the one the run holds: a selectable printer of this file, now the
    // marked one, with the four margins 1 and the saved Date and Time.
    FUZZ_CHECK(two.write == 0);
    std::span<const std::uint8_t> written(after.data() + recordAt, fuzz::kRecord);
    FUZZ_CHECK(std::equal(written.begin(), written.end(), two.record.raw.begin()));
    for (std::size_t m = kMarginsStart; m < kMarginsEnd; m += 2) FUZZ_CHECK(fuzz::U16(written, m) == 1);
    FUZZ_CHECK(std::equal(saved.begin() + fuzz::kEntry, saved.end(), written.begin() + fuzz::kEntry));
    FUZZ_CHECK(written[kFlags] == 1);
    const Bytes& marked = two.afterMatch;
    bool fromThisFile = false;
    for (std::uint32_t entry : entries)
        fromThisFile = fromThisFile ||
                       (marked[entry + kFlags] == 1 && SameButMargins({marked.data() + entry, fuzz::kEntry}, written));
    FUZZ_CHECK(fromThisFile);

    // The file is whole: its chain walks, and its first Default Printer is the record.
    const fuzz::Chain restored = fuzz::WalkChain(after);
    FUZZ_CHECK(!restored.damaged);
    const fuzz::Descriptor* first = fuzz::FirstOfType(restored, fuzz::kDefault);
    FUZZ_CHECK(first && first->offset == recordAt && first->length >= fuzz::kRecord);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes saved(fuzz::kRecord, 0);
    std::memcpy(saved.data(), data, std::min(size, fuzz::kRecord));
    Bytes file = size > fuzz::kRecord ? fuzz::ToBytes(data + fuzz::kRecord, size - fuzz::kRecord) : Bytes{};
    Check(saved, file);
    return 0;
}
