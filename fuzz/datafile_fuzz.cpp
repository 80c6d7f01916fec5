// The datafile's reader and the Set mode (usrdef -s) on a fuzzed USRDEF.DAT beside two whole
// setup files.  The reader hands out every whole 258-byte record in order, each field the bytes
// of its place, then says whether the file ends in part of one; Set reads the datafile only,
// writes no file that no whole record names, and ends with status 0 or 3.
#include "app/usrdef.h"
#include "format/datafile.h"
#include "fuzz_support.h"
#include "store/datafile.h"
#include "text/text.h"

#include <algorithm>
#include <set>

using namespace usrdef;
using fuzz::Bytes;

namespace {

// The upper-cased names the whole records of the datafile hold.
std::set<std::string> CheckReader(const Bytes& datafile) {
    testing::FakePlatform fake;
    fake.directory.files["USRDEF.DAT"] = datafile;
    store::DatafileReader::Opening opening = store::DatafileReader::Open(fake.directory);
    FUZZ_CHECK(opening.reader && !opening.othersCanChange);
    const std::unique_ptr<store::DatafileReader> reader = std::move(*opening.reader);
    std::set<std::string> named;
    constexpr std::size_t kRecord = format::kDatafileRecordSize;
    std::size_t at = 0;
    for (;;) {
        format::DatafileRecord record;
        const platform::Result<store::DatafileReader::Next> next = reader->next(record);
        FUZZ_CHECK(next);
        if (next != store::DatafileReader::Next::Record) {
            FUZZ_CHECK(next == (at == datafile.size() ? store::DatafileReader::Next::End
                                                      : store::DatafileReader::Next::Partial));
            FUZZ_CHECK(datafile.size() - at < kRecord);
            break;
        }
        FUZZ_CHECK(at + kRecord <= datafile.size());
        const auto place = datafile.begin() + static_cast<std::ptrdiff_t>(at);
        FUZZ_CHECK(std::equal(record.FileName.begin(), record.FileName.end(), place));
        FUZZ_CHECK(record.PacketOffset == fuzz::U32(datafile, at + format::kPacketOffsetOffset));
        FUZZ_CHECK(std::equal(record.printer.raw.begin(), record.printer.raw.end(),
                              place + static_cast<std::ptrdiff_t>(format::kSavedPrinterOffset)));
        if (const std::optional<std::string_view> name = record.fileName()) named.insert(text::UpperCased(*name));
        at += kRecord;
    }
    reader->close();
    return named;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes datafile = fuzz::ToBytes(data, size);
    const std::set<std::string> named = CheckReader(datafile);

    testing::FakePlatform fake;
    fake.directory.files = {
        {"A.SET", fuzz::EarlierFile("FIRST")}, {"b.set", fuzz::EarlierFile("SECOND")}, {"USRDEF.DAT", datafile}};
    const auto before = fake.directory.files;
    const std::vector<std::string> args{"usrdef", "-s"};
    const int status = app::Main(args, fake.platform);
    FUZZ_CHECK(status == 0 || status == 3);
    FUZZ_CHECK(fake.directory.files["USRDEF.DAT"] == datafile);
    for (const auto& [name, bytes] : before)
        if (!named.count(text::UpperCased(name))) FUZZ_CHECK(fake.directory.files[name] == bytes);
    return 0;
}
