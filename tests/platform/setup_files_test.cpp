// The sorted setup-file listing: the order, the choice among names that upper-case alike and
// the batches, whose bounds must not change what is listed.
#include "platform/setup_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "text/text.h"

namespace usrdef::platform {
namespace {

std::vector<std::string> Listed(const std::vector<std::string>& entries, std::size_t batch, int* scans = nullptr) {
    SortedSetupFiles list(
        [&](const std::function<void(std::string_view)>& visit) {
            if (scans) ++*scans;
            for (const std::string& entry : entries) visit(entry);
        },
        batch);
    std::vector<std::string> got;
    while (std::optional<SetupFileName> name = list.next()) got.push_back(name->upper + "=" + name->stored);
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
        if (isSetupFileName(entry)) sorted.emplace_back(text::UpperCased(entry), entry);
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> want;
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (i == 0 || sorted[i].first != sorted[i - 1].first) want.push_back(sorted[i].first + "=" + sorted[i].second);
    ASSERT_GT(want.size(), 100u);
    for (std::size_t batch : {7u, 100u, 5000u}) EXPECT_EQ(Listed(entries, batch), want) << batch;
}

}  // namespace
}  // namespace usrdef::platform
