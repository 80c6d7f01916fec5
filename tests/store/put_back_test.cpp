#include "store/put_back.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/fake_platform.h"

namespace usrdef::store {
namespace {

using testing::Bytes;
using End = PutBackFiles::End;

// A file is put back only while it holds what was read for the decision: its writes made, cut
// to its size, synced; anything else leaves it as it is, or says which step failed and why.
TEST(PutBackFiles, WritesOnlyAFileThatStillHoldsWhatWasRead) {
    const Bytes read = {'a', 'b', 'c', 'd', 'e', 'f'};
    const Bytes put = {'X', 'b', 'c', 'd'};
    struct Case {
        const char* name;
        std::function<void(testing::FakeDirectory&)> meanwhile;  // between the read and the put-back
        End want;
        Bytes after;
        int error = 0;
    };
    const Case cases[] = {
        {"unchanged", [](testing::FakeDirectory&) {}, End::PutBack, put},
        {"saved with other bytes",
         [](testing::FakeDirectory& d) { d.files["a.set"][5] = 'Z'; },
         End::Changed,
         {'a', 'b', 'c', 'd', 'e', 'Z'}},
        {"saved longer",
         [](testing::FakeDirectory& d) { d.files["a.set"].push_back('g'); },
         End::Changed,
         {'a', 'b', 'c', 'd', 'e', 'f', 'g'}},
        {"saved with the same bytes",
         [](testing::FakeDirectory& d) { d.files["a.set"] = {'a', 'b', 'c', 'd', 'e', 'f'}; }, End::PutBack, put},
        {"removed", [](testing::FakeDirectory& d) { d.files.erase("a.set"); }, End::Changed, {}},
        {"cannot be opened again",
         [](testing::FakeDirectory& d) {
             d.faults.push_back({"open", 2, "a.set"});
         },
         End::Changed, read},
        {"write fails",
         [](testing::FakeDirectory& d) {
             d.faults.push_back({"write", 1, "a.set", -1, {}, EIO});
         },
         End::Failed, read, EIO},
        {"sync fails",
         [](testing::FakeDirectory& d) {
             d.faults.push_back({"sync", 1, "a.set", -1, {}, EIO});
         },
         End::Failed, put, EIO},
    };
    for (const Case& c : cases) {
        testing::FakeDirectory directory;
        directory.files["a.set"] = read;
        PutBackFiles files(directory, {"A.SET"});
        EXPECT_EQ(files.read("A.SET"), read) << c.name;
        c.meanwhile(directory);
        const PutBackFiles::Ended ended = files.putBack("A.SET", {{{0, Bytes{'X'}}}}, 4);
        EXPECT_EQ(ended.end, c.want) << c.name;
        EXPECT_EQ(ended.error, c.error) << c.name;
        EXPECT_EQ(ended.failure != nullptr, c.want == End::Failed) << c.name;
        const auto after = directory.files.find("a.set");
        EXPECT_EQ(after == directory.files.end() ? Bytes{} : after->second, c.after) << c.name;
    }
}

// Only the setup files of the listing are opened: a name the listing does not have, such as
// one that is no setup-file name, is never asked for.
TEST(PutBackFiles, OpensOnlySetupFilesOfTheListing) {
    testing::FakeDirectory directory;
    directory.files["a.set"] = Bytes(4, 'a');
    directory.files["b.txt"] = Bytes(4, 'b');
    PutBackFiles files(directory, {"A.SET", "B.TXT", "C.SET"});
    EXPECT_EQ(files.read("A.SET"), Bytes(4, 'a'));
    EXPECT_EQ(files.read("B.TXT"), std::nullopt);
    EXPECT_EQ(files.read("C.SET"), std::nullopt);
    EXPECT_EQ(files.putBack("B.TXT", {}, 0).end, End::Changed);
    EXPECT_EQ(directory.counts["open"], 1);
}

}  // namespace
}  // namespace usrdef::store
