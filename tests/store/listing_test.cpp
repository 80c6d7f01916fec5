// The listing of the directory: the DOS rules for names, the sorted setup files (the order, the
// choice among names that upper-case alike and the batches, whose bounds must not change what
// is listed), what is passed over and why, and the fixed names found in any letter case.
#include "store/listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/fake_platform.h"
#include "text/text.h"

namespace usrdef::store {
namespace {

std::vector<std::string> Listed(const std::vector<std::string>& entries, std::size_t batch, int* scans = nullptr) {
    SortedSetupFiles list(
        [&](const std::function<void(std::string_view)>& visit) {
            if (scans) ++*scans;
            for (const std::string& entry : entries) visit(entry);
        },
        batch);
    std::vector<std::string> got;
    while (std::optional<platform::SetupFileName> name = list.next()) got.push_back(name->upper + "=" + name->stored);
    return got;
}

TEST(SetupFilesTest, SameListingWhateverTheBatch) {
    const std::vector<std::string> entries = {"b.set",     "A.SET",      "a.set",  "c.Set",         "A.sET",
                                              "C.SET",     "NOTSET.TXT", ".X.SET", "LONGNAME1.SET", "WPUS.Set",
                                              "\xe9t.SET", "b.SET",      "a.SEt"};
    const std::vector<std::string> want = {"A.SET=A.SET", "B.SET=b.SET", "C.SET=C.SET", "WPUS.SET=WPUS.Set",
                                           "\xe9T.SET=\xe9t.SET"};
    for (std::size_t batch : {1u, 2u, 3u, 4u, 5u, 100u}) EXPECT_EQ(Listed(entries, batch), want) << batch;
}

TEST(SetupFilesTest, ScansOnceWhenABatchHoldsEveryName) {
    int scans = 0;
    EXPECT_EQ(Listed({"B.SET", "A.SET"}, 2, &scans).size(), 2u);
    EXPECT_EQ(scans, 1);
    scans = 0;
    EXPECT_EQ(Listed({"B.SET", "A.SET", "C.SET"}, 2, &scans).size(), 3u);
    EXPECT_EQ(scans, 2);
    scans = 0;
    EXPECT_TRUE(Listed({}, 2, &scans).empty());
    EXPECT_EQ(scans, 1);
}

TEST(SetupFilesTest, CompactNameGivesTheStoredNameBack) {
    for (const char* stored : {"a.set", "WpUs.sEt", "A.SET", "\xe9z{}.SET", "12345678.SET", "abcdefgh.set"}) {
        const std::optional<CompactName> compact = CompactName::Of(stored);
        ASSERT_TRUE(compact) << stored;
        EXPECT_EQ(compact->name().stored, stored);
        EXPECT_EQ(compact->name().upper, text::UpperCased(stored));
    }
    for (const char* other : {"123456789.SET", ".SET", "A.SETX", "A.SE", "A.TXT", "A.B.SET", "ASET"})
        EXPECT_FALSE(CompactName::Of(other)) << other;
}

// Names sort as their whole upper-cased names do, also where one name's part is the start of
// another's and the next byte sorts before the dot.
TEST(SetupFilesTest, SortedAsTheWholeNames) {
    const std::vector<std::string> entries = {"AB0.SET", "AB.SET", "ab-.set", "AB!.SET", "A.SET", "AB~.SET", "B.SET"};
    const std::vector<std::string> want = {"A.SET=A.SET",     "AB!.SET=AB!.SET", "AB-.SET=ab-.set", "AB.SET=AB.SET",
                                           "AB0.SET=AB0.SET", "AB~.SET=AB~.SET", "B.SET=B.SET"};
    for (std::size_t batch : {1u, 3u, 100u}) EXPECT_EQ(Listed(entries, batch), want) << batch;
}

// Many names of the bytes that sort near the dot, in every letter case: the listing is the
// setup-file names sorted by their upper-cased names, then stored ones, one per upper-cased
// name, whatever the batch.
TEST(SetupFilesTest, ListsAsSortingTheWholeNamesWould) {
    std::mt19937 random(7);
    const std::string bytes = "aA!-._~0\xe9";
    std::vector<std::string> entries;
    for (int i = 0; i < 3000; ++i) {
        std::string base(1 + random() % 9, ' ');
        for (char& c : base) c = bytes[random() % bytes.size()];
        const char* extensions[] = {".SET", ".set", ".sEt", ".SE", ".SETT", ""};
        entries.push_back(base + extensions[random() % 6]);
    }
    std::vector<std::pair<std::string, std::string>> sorted;
    for (const std::string& entry : entries)
        if (IsSetupFileName(entry)) sorted.emplace_back(text::UpperCased(entry), entry);
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> want;
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (i == 0 || sorted[i].first != sorted[i - 1].first) want.push_back(sorted[i].first + "=" + sorted[i].second);
    ASSERT_GT(want.size(), 100u);
    for (std::size_t batch : {7u, 100u, 5000u}) EXPECT_EQ(Listed(entries, batch), want) << batch;
}

TEST(DosNameTest, PlainNames) {
    const struct {
        std::string name;
        bool want;
    } cases[] = {
        {"A", true},
        {"ABCDEFGH", true},
        {"WPUS.SET", true},
        {"ABCDEFGH.SET", true},
        {"wp{}-_~.set", true},
        {"A.B", true},
        {"\x80\xe9\xff.SET", true},
        {"", false},
        {".SET", false},
        {"ABCDEFGHI.SET", false},
        {"A.SETS", false},
        {"A.", false},
        {"A.B.C", false},
        {"A..B", false},
        {"USRDEF.DAT.x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPlainDosName(c.name), c.want) << c.name;
    }
}

TEST(DosNameTest, ForbiddenBytesInBaseOrExtension) {
    const std::string forbidden = std::string(" \"*+,/:;<=>?[\\]|\x01\x1f\x7f") + '\0';
    for (const char c : forbidden) {
        EXPECT_FALSE(IsPlainDosName(std::string("A") + c + "B.SET")) << int(c);
        EXPECT_FALSE(IsPlainDosName(std::string("AB.S") + c + "T")) << int(c);
    }
}

// The listing of a directory: only regular files, whatever other entries share their names
// in another letter case; links, directories, FIFOs and entries gone meanwhile are not listed.
TEST(SetupFilesTest, ListsOnlyRegularFilesOfTheDirectory) {
    testing::FakeDirectory directory;
    for (const char* name : {"b.set", "A.SET", "WPUS.Set", ".X.SET", "LONGNAME1.SET", "NOTSET.TXT"})
        directory.files[name] = {};
    // B.SET sorts before b.set as stored: a directory of that name does not hide the file.
    directory.otherEntries = {{"B.SET", platform::EntryKind::Directory},
                              {"LINK.SET", platform::EntryKind::SymbolicLink},
                              {"FIFO.SET", platform::EntryKind::Other},
                              {"GONE.SET", platform::EntryKind::Unknown}};
    std::vector<std::string> got;
    const std::unique_ptr<SetupFileList> list = SetupFiles(directory);
    while (std::optional<platform::SetupFileName> name = list->next()) got.push_back(name->upper + "=" + name->stored);
    EXPECT_EQ(got, (std::vector<std::string>{"A.SET=A.SET", "B.SET=b.set", "WPUS.SET=WPUS.Set"}));
}

// Every entry named like a setup file that the listing does not hand on, with its reason, in
// byte order of the upper-cased names, then of the names as stored.  A name that is no 8.3 name
// says so whatever its kind; hidden names, regular files and entries gone are not named.
TEST(PassedOverTest, NamesWhatTheListingPassesOverAndWhy) {
    testing::FakeDirectory directory;
    for (const char* name :
         {"a.set", "A.SET", "longname1.set", "A B.SET", "NOTSET.TXT", ".A.SET", "A.B.SET", "x y.set", "X Y.SET"})
        directory.files[name] = {};
    directory.otherEntries = {
        {"DIR.SET", platform::EntryKind::Directory},     {"BAD NAME.SET", platform::EntryKind::Directory},
        {"link.set", platform::EntryKind::SymbolicLink}, {"DANGLING.SET", platform::EntryKind::SymbolicLink},
        {"FIFO.SET", platform::EntryKind::Other},        {"GONE.SET", platform::EntryKind::Unknown},
        {".HIDDEN.SET", platform::EntryKind::Directory}};
    const struct {
        const char* stored;
        const char* why;
        bool directory;
    } want[] = {
        {"A B.SET", kNotPlainName, false},      {"A.B.SET", kNotPlainName, false},
        {"BAD NAME.SET", kNotPlainName, false}, {"DANGLING.SET", kSymbolicLink, false},
        {"DIR.SET", kNotRegularFile, true},     {"FIFO.SET", kNotRegularFile, false},
        {"link.set", kSymbolicLink, false},     {"longname1.set", kNotPlainName, false},
        {"X Y.SET", kNotPlainName, false},      {"x y.set", kNotPlainName, false},
    };
    const std::vector<PassedOverEntry> got = PassedOver(directory);
    ASSERT_EQ(got.size(), std::size(want));
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].stored, want[i].stored) << i;
        EXPECT_STREQ(got[i].why, want[i].why) << i;
        EXPECT_EQ(got[i].directory, want[i].directory) << i;
    }
}

// A fixed name is found as any kind of entry, in any letter case; of several, the first in
// byte order.
TEST(FindFixedTest, FindsTheEntryInAnyLetterCase) {
    testing::FakeDirectory directory;
    for (const char* name : {"usrdef.dat", "UsrDef.dat", "USRDEF.DATX", "USRDEF.DA"}) directory.files[name] = {};
    directory.otherEntries = {{"usrdef.chg", platform::EntryKind::Directory}};
    const struct {
        const char* upper;
        std::optional<std::string> want;
    } cases[] = {
        {"USRDEF.DAT", "UsrDef.dat"},
        {"USRDEF.CHG", "usrdef.chg"},
        {"USRDEF.BAK", std::nullopt},
        {"usrdef.dat", std::nullopt},  // an upper-cased name is asked for
    };
    for (const auto& c : cases) EXPECT_EQ(FindFixed(directory, c.upper), c.want) << c.upper;
}

}  // namespace
}  // namespace usrdef::store
