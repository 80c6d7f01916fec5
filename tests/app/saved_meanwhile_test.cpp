// A setup file that its user saves while the run waits between the batch's undo records and its
// writes: it is written only as it was decided on, so it is decided again on what it holds then
// (its new undo record on the disk first), and one saved yet again is left as it is.  Never are
// bytes decided for one version written into another.
#include <gtest/gtest.h>

#include <optional>

#include "app/usrdef.h"
#include "support/fake_platform.h"
#include "support/setup_bytes.h"

namespace usrdef::app {
namespace {

using testing::Bytes;
using testing::Image;
using testing::Printer;

const Printer kSaved{.name = "LASER", .prs = "L.PRS", .netPath = "Q"};
const Printer kOther{.name = "OTHER", .prs = "O.PRS", .netPath = "R"};

// One selectable printer and no Default Printer packet, so that a restore appends one; `extra`
// bytes of another packet after the entry make a version saved later, longer.
Bytes WithoutDefault(std::size_t extra) {
    Image image;
    image.fileHeader().block(16, 0xFFFB, 3, 0);
    image.slot(26, 0x5C, 237, 46).putBytes(46, testing::EntryBytes(kSaved));
    if (extra > 0) image.slot(36, 0x10, static_cast<std::uint32_t>(extra), 283).putBytes(283, Bytes(extra, 0xAB));
    return image.bytes;
}

struct Result {
    int status = 0;
    std::string console;
    Bytes file;
};

// A Set with t (or a change pass first, with a change file) of A.SET, which holds `read`; the
// user saves each of `saves` at the next sync of the undo file.
Result RunOn(const Bytes& read, const std::vector<Bytes>& saves, bool changePass, std::size_t readAhead,
             bool coarseStamps) {
    testing::FakePlatform fake;
    fake.directory.files["A.SET"] = read;
    fake.directory.files["B.SET"] = testing::OneSelectableFile(kSaved, kOther);
    Bytes datafile;
    for (const char* name : {"A.SET", "B.SET"}) {
        const Bytes record = testing::DatafileRecordBytes(name, 0, testing::DefaultPrinterBytes(kSaved));
        datafile.insert(datafile.end(), record.begin(), record.end());
    }
    fake.directory.files["USRDEF.DAT"] = datafile;
    if (changePass) {
        fake.directory.files["USRDEF.CHG"] = testing::Of("P,LASER,NEW NAME\n");
        fake.console.keys = "P";
    }
    fake.directory.readAheadFiles = readAhead;
    fake.directory.coarseStamps = coarseStamps;
    std::size_t saved = 0;
    fake.directory.onJournalSync = [&] {
        if (saved < saves.size()) fake.directory.files["A.SET"] = saves[saved++];
    };
    std::vector<std::string> args{"usrdef", changePass ? "-tc" : "-ts"};
    Result result;
    result.status = Main(args, fake.platform);
    result.console = testing::Lines(fake.console.text);
    result.file = fake.directory.files["A.SET"];
    return result;
}

TEST(SavedMeanwhile, AFileSavedBeforeItsWriteIsDecidedAgainOnWhatItHolds) {
    struct Case {
        const char* name;
        Bytes read;
        Bytes saved;
        bool changePass = false;
        bool coarseStamps = false;
    };
    const Case cases[] = {
        {"restored in place", testing::OneSelectableFile(kSaved, kOther), testing::OneSelectableFile(kOther, kSaved)},
        // The append goes at the end the file has when it is written.
        {"restored by appending", WithoutDefault(0), WithoutDefault(40)},
        // Only the bytes where the writes go show the save.
        {"saved at the same size, the same time", testing::OneSelectableFile(kSaved, kOther),
         testing::OneSelectableFile(kSaved, {.name = "THIRD", .prs = "T.PRS", .netPath = "S"}), false, true},
        {"changed", testing::OneSelectableFile(kSaved, kOther), testing::OneSelectableFile(kOther, kSaved), true},
    };
    for (const Case& c : cases) {
        for (const std::size_t readAhead : {std::size_t{0}, std::size_t{8}}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(readAhead) + " ahead");
            // As if the user had saved it before the run.
            const Result want = RunOn(c.saved, {}, c.changePass, readAhead, c.coarseStamps);
            const Result got = RunOn(c.read, {c.saved}, c.changePass, readAhead, c.coarseStamps);
            EXPECT_EQ(got.status, want.status);
            EXPECT_EQ(got.console, want.console);
            EXPECT_EQ(got.file, want.file);
            EXPECT_NE(got.file, c.saved) << "it was not written";
        }
    }
}

TEST(SavedMeanwhile, AFileSavedAgainAfterItsNewRecordIsLeftAsItIs) {
    const Bytes read = testing::OneSelectableFile(kSaved, kOther);
    const Bytes first = testing::OneSelectableFile(kOther, kSaved);
    const Bytes second = WithoutDefault(40);
    for (const std::size_t readAhead : {std::size_t{0}, std::size_t{8}}) {
        const Result got = RunOn(read, {first, second}, false, readAhead, false);
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.file, second);
        EXPECT_TRUE(
            got.console.ends_with("A.SET changed while usrdef was working on it; it was left as it is.\n"
                                  "Successfully updated Default Printer Data for B.SET\n"
                                  "    exact match: LASER\n"
                                  "1 restored exactly, 0 by closest match, 0 not restored, "
                                  "1 passed over with an error.\n"
                                  "Done.\n"))
            << got.console;
    }
}

}  // namespace
}  // namespace usrdef::app
