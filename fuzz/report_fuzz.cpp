// The prefix layout report on a fuzzed setup file, after a whole one: no file changes; the
// report lists exactly the blocks and descriptors a careful reader meets (the chain ending
// after a block of type 0), stops at the first packet it cannot read whole, says so when the
// file is damaged, and always ends with its end marker (and a form feed for the printer).
#include <algorithm>

#include "fuzz_support.h"
#include "support/one_file.h"

using namespace usrdef;
using fuzz::Bytes;

namespace {

// The lines that start with `start` and, when numbered, then hold digits and `then`.  Every
// line of the report begins right after a carriage return.
std::size_t CountLines(const std::string& text, std::string_view start, std::string_view then = "") {
    std::size_t count = 0;
    for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
        if (at > 0 && text[at - 1] != '\r') continue;
        std::size_t rest = at + start.size();
        if (!then.empty()) {
            std::size_t digits = rest;
            while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
            if (digits == rest || text.compare(digits, then.size(), then) != 0) continue;
        }
        ++count;
    }
    return count;
}

// True when a text field the report prints holds a line end, which could start a line of its
// own inside a record block.
bool PrintsLineEnds(const Bytes& file) {
    fuzz::Chain chain = fuzz::WalkChain(file, true);
    auto lineEnds = [&file](std::uint64_t record) {
        for (std::uint64_t i = record; i < record + 50 && i < file.size(); ++i)
            if (file[i] == '\n' || file[i] == '\r') return true;
        return false;
    };
    for (const fuzz::Descriptor& d : chain.descriptors) {
        if (d.type == fuzz::kDefault && lineEnds(d.offset)) return true;
        if (d.type == fuzz::kSelected)
            for (std::uint64_t k = 0; k < fuzz::EntryCount(d); ++k)
                if (lineEnds(d.offset + k * fuzz::kEntry)) return true;
    }
    return false;
}

// The blocks and descriptors the report lists, and whether it finds damage.
struct Listed {
    std::size_t headers = 0, descriptors = 0;
    bool damaged = false;
};

Listed ExpectedListing(const Bytes& file) {
    fuzz::Chain chain = fuzz::WalkChain(file, true);
    Listed listed;
    for (const fuzz::Event& event : chain.events) {
        if (event.header) {
            ++listed.headers;
            continue;
        }
        ++listed.descriptors;
        const fuzz::Descriptor& d = chain.descriptors[event.index];
        bool whole = true;
        if (d.type == fuzz::kSelected)
            whole = fuzz::EntriesFit(d, file.size());
        else if (d.type == fuzz::kDefault)
            whole = fuzz::Fits(d.offset, fuzz::kRecord, file.size());
        else if (d.type != 0 && d.type != fuzz::kDeleted && d.length != 0)  // no bytes: nothing to read
            whole = fuzz::Fits(d.offset, std::min<std::uint32_t>(d.length, 8000), file.size());
        if (!whole) {
            listed.damaged = true;
            return listed;
        }
    }
    listed.damaged = chain.damaged;
    return listed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes file = fuzz::ToBytes(data, size);
    const Bytes earlier = fuzz::EarlierFile("EARLIER");
    testing::FakePlatform fake;
    app::Run run(fake.platform);
    run.printerOutput = size % 2 == 1;
    fake.directory.files = {{"A.SET", earlier}, {"B.SET", file}};
    FUZZ_CHECK(testing::ReportFile(run, {"A.SET", "A.SET"}) == 0);
    std::string& out = run.printerOutput ? fake.printer.bytes : fake.console.text;
    out.clear();

    int result = testing::ReportFile(run, {"B.SET", "B.SET"});
    FUZZ_CHECK(fake.directory.files["A.SET"] == earlier);
    FUZZ_CHECK(fake.directory.files["B.SET"] == file);
    if (!fuzz::IsSetupFile(file)) {
        FUZZ_CHECK(result == -1 && fake.printer.bytes.empty());
        FUZZ_CHECK(fake.console.text == "Error.  B.SET is not a WordPerfect SET file.\n\r");
        return 0;
    }
    FUZZ_CHECK(result == 0);
    FUZZ_CHECK(out.starts_with("\rPrefix Layout for        B.SET\n\r==============================\n\n\r"));
    FUZZ_CHECK(out.ends_with(run.printerOutput ? "\n\r<EOF>\r\f" : "\n\r<EOF>"));
    Listed want = ExpectedListing(file);
    if (PrintsLineEnds(file)) return 0;
    FUZZ_CHECK(CountLines(out, "Special Header ") == want.headers);
    FUZZ_CHECK(CountLines(out, "     ", ".  Packet Type: ") == want.descriptors);
    FUZZ_CHECK(CountLines(out, "*** B.SET is damaged: ") == (want.damaged ? 1u : 0u));
    return 0;
}
