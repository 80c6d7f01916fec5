/*
 * Runs OpenSetupFile and ApplyEdits against an in-memory directory, one table row per outcome.
 * Each row gets a fresh directory holding a single file, has its faults planted before the call,
 * and is then judged both by what the call returned and by the bytes left in the directory. The
 * opening half pins which result each obstacle gives and that opening never alters the file. The
 * editing half pins which of an edit's two texts comes back and how much of the list has taken
 * effect by then.
 */
#include "store/setup_file.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "support/setup_bytes.h"

namespace usrdef::store {
namespace {

using format::Edit;
using testing::Bytes;
using testing::Fault;

// The smallest image used here that opens as a setup file. Writing a zero at offset 39 stretches
// it to 40 bytes.
Bytes SetupBytes() {
    testing::Image image;
    image.fileHeader().block(16, 0xFFFB, 1, 0);
    image.put8(39, 0);
    return image.bytes;  // 40 bytes
}

TEST(OpenSetupFile, ReadsTheWholeFileOrSaysWhyNot) {
    struct Case {
        const char* name;
        Bytes content;
        std::vector<Fault> faults;
        bool readOnly;
        OpenResult want;
    };
    // One changed header byte, at offset 9, is enough for the file to be refused although it is
    // read without error.
    Bytes notSetup = SetupBytes();
    notSetup[9] = 0;
    // A read that fails or runs out of memory is CannotRead, but a read that meets an early end of
    // file is NotSetupFile, the same as for content that was never a setup file.
    const Case cases[] = {
        {"a setup file", SetupBytes(), {}, false, OpenResult::Opened},
        {"read-only, for update", SetupBytes(), {}, true, OpenResult::CannotOpen},
        {"not openable", SetupBytes(), {{"open"}}, false, OpenResult::CannotOpen},
        {"size unknown", SetupBytes(), {{"size"}}, false, OpenResult::CannotRead},
        {"read fails", SetupBytes(), {{"read"}}, false, OpenResult::CannotRead},
        {"no memory for the image",
         SetupBytes(),
         {{"read", 1, "", -1, Fault::How::OutOfMemory}},
         false,
         OpenResult::CannotRead},
        {"cut short while read",
         SetupBytes(),
         {{"read", 1, "", -1, Fault::How::EndOfFile}},
         false,
         OpenResult::NotSetupFile},
        {"no mark", notSetup, {}, false, OpenResult::NotSetupFile},
        {"shorter than a header", Bytes(15, 0x11), {}, false, OpenResult::NotSetupFile},
    };
    for (const Case& c : cases) {
        testing::FakeDirectory directory;
        directory.files["A.SET"] = c.content;
        directory.faults = c.faults;
        if (c.readOnly) directory.readOnly.push_back("A.SET");
        Opened opened = OpenSetupFile(directory, {"A.SET", "A.SET"}, Access::Update);
        EXPECT_EQ(opened.result, c.want) << c.name;
        EXPECT_EQ(opened.setup.file != nullptr, c.want == OpenResult::Opened) << c.name;
        if (c.want == OpenResult::Opened) {
            EXPECT_EQ(opened.setup.image, c.content) << c.name;
        }
        EXPECT_EQ(directory.files["A.SET"], c.content) << c.name;
    }
}

TEST(ApplyEdits, AppliesInOrderAndStopsAtTheFirstFailureWithItsLine) {
    const Bytes file(20, 0xAA);
    // The two texts tell failures apart: "failed" for a write, read or comparison that went wrong,
    // "position" for an edit that does not fit the file's size.
    auto edit = [](Edit::Kind kind, std::uint32_t at, Bytes bytes) {
        return Edit{kind, at, std::move(bytes), "failed", "position"};
    };
    const Edit write = edit(Edit::Kind::Write, 2, {1, 2});
    const Edit check = edit(Edit::Kind::Check, 10, {0xAA, 0xAA});
    const Edit append = edit(Edit::Kind::Append, 20, {7, 7, 7});
    Bytes done = file;
    done[2] = 1, done[3] = 2;
    Bytes appended = done;
    appended.insert(appended.end(), {7, 7, 7});
    struct Case {
        const char* name;
        std::vector<Edit> edits;
        std::vector<Fault> faults;
        const char* want;  // null: all applied
        Bytes after;
    };
    // Places are judged against the size at that edit's turn. In the 20-byte file a two-byte write
    // at 19 would end at 21, so nothing is written; after a three-byte append the next one must
    // start at 23. Edits done before a failure stay, as the row ending in done shows.
    const Case cases[] = {
        {"nothing to do", {}, {{"size"}}, nullptr, file},
        {"write, check, append", {write, check, append}, {}, nullptr, appended},
        {"a write past the end", {edit(Edit::Kind::Write, 19, {1, 2})}, {}, "position", file},
        {"a write whose size is unknown", {write}, {{"size"}}, "position", file},
        {"a failed write", {write, check}, {{"write"}}, "failed", file},
        {"an append not at the end", {edit(Edit::Kind::Append, 19, {7})}, {}, "position", file},
        {"an append after one",
         {append, edit(Edit::Kind::Append, 23, {8})},
         {},
         nullptr,
         [&] {
             Bytes b = file;
             b.insert(b.end(), {7, 7, 7, 8});
             return b;
         }()},
        {"a check that finds other bytes", {write, edit(Edit::Kind::Check, 2, {0xAA}), append}, {}, "failed", done},
        {"a check past the end", {edit(Edit::Kind::Check, 19, {0xAA, 0xAA})}, {}, "position", file},
        {"a check whose read fails", {check, write}, {{"read"}}, "failed", file},
        {"a check that finds the file cut short",
         {check, write},
         {{"read", 1, "", -1, Fault::How::EndOfFile}},
         "position",
         file},
    };
    for (const Case& c : cases) {
        testing::FakeDirectory directory;
        directory.files["A.SET"] = file;
        directory.faults = c.faults;
        std::unique_ptr<platform::File> opened = directory.open("A.SET", true).value_or(nullptr);
        const std::optional<EditFailure> failure = ApplyEdits(*opened, c.edits);
        // EXPECT_STREQ accepts null on both sides as equal, so a null want demands that no failure
        // came back.
        EXPECT_STREQ(failure ? failure->format : nullptr, c.want) << c.name;
        EXPECT_EQ(directory.files["A.SET"], c.after) << c.name;
    }
}

}  // namespace
}  // namespace usrdef::store
