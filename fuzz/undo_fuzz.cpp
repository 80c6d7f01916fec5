// The undo file's reader and the back-out's plan on a fuzzed undo file.  Byte 0 chooses how the
// rest is taken: bit 0 clear, as the undo file itself (records cut and flipped); set, as bodies
// each behind a 16-bit little-endian length, wrapped into records with their right length and
// checksum, so that crafted sizes, positions and names reach the body's decoding and the plan.
// Bit 1 makes the undo file one that others could have written.
//
// Invariants: every record read describes no more than a setup file can be and encodes back to
// itself; reading the file in pieces of any size gives the same records, and no read asks for
// more than one record's bytes; the plan writes only inside the size it puts a file back to,
// which is the size before of the file's earliest record; and the back-out on the in-memory
// platform changes only files the records name, never one when others could have written the
// undo file, and removes the undo file only when it put every file back.
#include <algorithm>
#include <map>
#include <set>

#include "app/usrdef.h"
#include "format/undo.h"
#include "fuzz_support.h"
#include "ops/backout.h"
#include "store/listing.h"

using namespace usrdef;
using fuzz::Bytes;

namespace {

constexpr std::uint8_t kCraftedRecords = 1;
constexpr std::uint8_t kOthersCanChange = 2;
constexpr std::uint64_t kLargestRead = format::kUndoHeadSize + format::kMaxUndoBodySize + format::kUndoChecksumSize;

Bytes UndoFile(std::uint8_t mode, const std::uint8_t* data, std::size_t size) {
    if ((mode & kCraftedRecords) == 0) return fuzz::ToBytes(data, size);
    Bytes file;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length =
            std::min<std::size_t>(static_cast<std::size_t>(data[at] | data[at + 1] << 8), size - at - 2);
        const Bytes record = testing::UndoRecordAround(fuzz::ToBytes(data + at + 2, length));
        file.insert(file.end(), record.begin(), record.end());
        at += 2 + length;
    }
    return file;
}

// The file read through pieces of at most `piece` bytes a call, as a short read would give them.
format::UndoFileRead ReadInPieces(const Bytes& file, std::size_t piece, std::uint64_t& largest) {
    return format::ReadUndoFile([&](std::uint64_t position, std::span<std::uint8_t> out) -> std::ptrdiff_t {
        largest = std::max<std::uint64_t>(largest, out.size());
        std::size_t done = 0;
        while (done < out.size() && position + done < file.size()) {
            const std::size_t n =
                std::min({piece, out.size() - done, static_cast<std::size_t>(file.size() - position - done)});
            std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(position + done), n,
                        out.begin() + static_cast<std::ptrdiff_t>(done));
            done += n;
        }
        return static_cast<std::ptrdiff_t>(done);
    });
}

// Each file the records name as the run would have left it: its records' writes made in order
// on a file of the first record's size before.
std::map<std::string, Bytes> LeftByTheRun(const std::vector<format::UndoRecord>& records) {
    std::map<std::string, Bytes> files;
    for (const format::UndoRecord& record : records) {
        auto [file, first] = files.try_emplace(record.fileName);
        if (first) file->second.assign(record.sizeBefore, 0x5A);
        for (const format::UndoWrite& write : record.writes) {
            Bytes& bytes = file->second;
            if (bytes.size() < write.position + write.written.size())
                bytes.resize(write.position + write.written.size());
            std::copy(write.written.begin(), write.written.end(), bytes.begin() + write.position);
        }
    }
    return files;
}

void CheckPlan(const std::vector<format::UndoRecord>& records, const std::map<std::string, Bytes>& files) {
    const ops::BackOutPlan plan = ops::PlanBackOut(records, [&](const std::string& name) -> std::optional<Bytes> {
        auto found = files.find(name);
        if (found == files.end()) return std::nullopt;
        return found->second;
    });
    FUZZ_CHECK(plan.anyRun == !records.empty());
    FUZZ_CHECK(plan.closing == (records.empty() ? "There is no run to back out.\n\r" : "Done.\n\r"));
    std::set<std::string> seen;
    for (const ops::FilePutBack& file : plan.files) {
        FUZZ_CHECK(seen.insert(file.fileName).second);
        const auto earliest = std::find_if(records.begin(), records.end(),
                                           [&](const format::UndoRecord& r) { return r.fileName == file.fileName; });
        FUZZ_CHECK(earliest != records.end());
        if (!file.putBack) {
            FUZZ_CHECK(file.writes.empty());
            continue;
        }
        FUZZ_CHECK(file.size == earliest->sizeBefore && file.size <= format::kMaxSetupFileSize);
        for (const ops::PutBackWrite& write : file.writes)
            FUZZ_CHECK(std::uint64_t{write.position} + write.bytes.size() <= file.size);
    }
    std::set<std::string> named;
    for (const format::UndoRecord& record : records) named.insert(record.fileName);
    FUZZ_CHECK(seen == named);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    const Bytes undo = UndoFile(mode, data + 1, size - 1);

    const std::vector<format::UndoRecord> records = format::ParseUndoFile(undo);
    for (const format::UndoRecord& record : records) {
        FUZZ_CHECK(format::FitsSetupFile(record));
        FUZZ_CHECK(format::ParseUndoFile(format::EncodeUndoRecord(record)) == std::vector<format::UndoRecord>{record});
    }
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        std::uint64_t largest = 0;
        const format::UndoFileRead read = ReadInPieces(undo, piece, largest);
        FUZZ_CHECK(!read.failed && read.records == records);
        FUZZ_CHECK(largest <= kLargestRead);
    }

    const std::map<std::string, Bytes> left = LeftByTheRun(records);
    CheckPlan(records, left);
    std::map<std::string, Bytes> changed = left;
    for (auto& [name, bytes] : changed)
        if (!bytes.empty()) bytes.back() ^= 1;
    CheckPlan(records, changed);

    // The back-out itself, with the files as the run left them and one no record names.
    testing::FakePlatform fake;
    for (const auto& [name, bytes] : left)
        if (store::IsPlainDosName(name) && name.ends_with(".SET")) fake.directory.files[name] = bytes;
    const Bytes other = fuzz::EarlierFile("OTHER");
    const std::string otherName = left.count("OTHER.SET") ? "OTHER2.SET" : "OTHER.SET";
    fake.directory.files[otherName] = other;
    fake.directory.files["USRDEF.UND"] = undo;
    if (mode & kOthersCanChange) fake.directory.othersMayChange.push_back("USRDEF.UND");
    const auto before = fake.directory.files;
    const std::vector<std::string> args{"usrdef", "-b"};
    const int status = app::Main(args, fake.platform);
    FUZZ_CHECK(status == 0 || status == 3);
    FUZZ_CHECK(fake.directory.files[otherName] == other);
    if ((mode & kOthersCanChange) || records.empty()) {
        FUZZ_CHECK(fake.directory.files.erase("USRDEF.UND") == 1);
        auto unchanged = before;
        unchanged.erase("USRDEF.UND");
        FUZZ_CHECK(fake.directory.files == unchanged);
    } else {
        FUZZ_CHECK(fake.directory.files.count("USRDEF.UND") == (status == 0 ? 0u : 1u));
    }
    return 0;
}
