// The read-ahead pool hands out every file of its source in order, each as OpenSetupFile
// would have opened it at its turn, however many files it reads ahead.
#include "store/read_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/fake_platform.h"
#include "support/setup_bytes.h"

namespace usrdef::store {
namespace {

using testing::Bytes;

Bytes SetupBytes(std::uint8_t fill) {
    testing::Image image;
    image.fileHeader().block(16, 0xFFFB, 2, 0).slot(26, 0x10, 20, 40);
    image.putBytes(40, Bytes(20, fill));
    return image.bytes;
}

TEST(ReadAheadTest, HandsOutEveryFileInOrderAsOpenedAtItsTurn) {
    testing::FakeDirectory directory;
    std::vector<platform::SetupFileName> names;
    for (int i = 0; i < 30; ++i) {
        const std::string name = "F" + std::to_string(i) + ".SET";
        directory.files[name] = SetupBytes(static_cast<std::uint8_t>(i));
        names.push_back({name, name});
    }
    directory.files["F5.SET"] = Bytes(8, 0);  // no setup file
    directory.files["F9.SET"] = SetupBytes(9);
    directory.files["F9.SET"].resize(ReadAhead::kLargestImageAhead + 1);  // read at its turn
    directory.readOnly.push_back("F11.SET");
    names.insert(names.begin() + 3, platform::SetupFileName{"GONE.SET", ""});  // no such file
    names.insert(names.begin() + 8, platform::SetupFileName{"LOST.SET", "LOST.SET"});

    for (std::size_t ahead : {0u, 1u, 3u, 8u, 64u}) {
        SCOPED_TRACE(ahead);
        directory.readAheadFiles = ahead;
        std::size_t given = 0;
        ReadAhead files(directory, Access::Update, [&]() -> std::optional<platform::SetupFileName> {
            if (given == names.size()) return std::nullopt;
            return names[given++];
        });
        for (const platform::SetupFileName& name : names) {
            std::optional<ReadAhead::Next> next = files.next();
            ASSERT_TRUE(next);
            EXPECT_EQ(next->name.upper, name.upper);
            Opened want = OpenSetupFile(directory, name, Access::Update);
            EXPECT_EQ(next->opened.result, want.result) << name.upper;
            EXPECT_EQ(next->opened.setup.image, want.setup.image) << name.upper;
            if (next->opened.setup.file) files.release(std::move(next->opened.setup.file));
        }
        EXPECT_FALSE(files.next());
        EXPECT_FALSE(files.next());
    }
}

// A loop that gives back each image reads the next file into its room: every file is still
// handed out as it is, however its size differs from the one before, and an image too large
// to keep is let go.
TEST(ReadAheadTest, FilesReadIntoAGivenBackImageAreAsTheyAre) {
    testing::FakeDirectory directory;
    const auto sized = [](std::uint8_t fill, std::size_t size) {
        Bytes bytes = SetupBytes(fill);
        bytes.resize(size, fill);
        return bytes;
    };
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"A.SET", sized(1, 5000)}, {"B.SET", SetupBytes(2)},
        {"C.SET", Bytes(12, 3)},  // no setup file
        {"D.SET", sized(4, 300)},  {"E.SET", sized(5, ReadAhead::kLargestImageAhead + 1)},
        {"F.SET", SetupBytes(6)},
    };
    for (const auto& [name, bytes] : files) directory.files[name] = bytes;
    for (std::size_t ahead : {0u, 3u}) {
        SCOPED_TRACE(ahead);
        directory.readAheadFiles = ahead;
        std::size_t given = 0;
        ReadAhead read(directory, Access::ReadOnly, [&]() -> std::optional<platform::SetupFileName> {
            if (given == files.size()) return std::nullopt;
            const std::string& name = files[given++].first;
            return platform::SetupFileName{name, name};
        });
        for (const auto& [name, bytes] : files) {
            std::optional<ReadAhead::Next> next = read.next();
            ASSERT_TRUE(next);
            const bool setup = name != "C.SET";
            EXPECT_EQ(next->opened.result, setup ? OpenResult::Opened : OpenResult::NotSetupFile) << name;
            EXPECT_EQ(next->opened.setup.image, setup ? bytes : Bytes{}) << name;
            read.release(std::move(next->opened.setup.file));
            read.recycle(std::move(next->opened.setup.image));
        }
        EXPECT_FALSE(read.next());
    }
}

// With no files ahead every loop still takes its files from the read-ahead, which then opens
// each in next() and nowhere else, exactly as at its turn: not one file before it is asked for,
// each stamped before it is read where the loop writes (the writer checks that stamp before its
// first write), read whole however large, and no lines made of it, whatever the processors.
TEST(ReadAheadTest, WithNoFilesAheadOpensEachFileInNextAsAtItsTurn) {
    const std::vector<std::string> names = {"A.SET", "BIG.SET", "C.SET", "D.SET"};
    for (const bool writes : {false, true}) {
        SCOPED_TRACE(writes);
        testing::FakeDirectory directory;
        directory.readAheadFiles = 0;
        directory.processors = 16;
        for (const std::string& name : names) directory.files[name] = SetupBytes(1);
        directory.files["BIG.SET"].resize(ReadAhead::kLargestPreparedAhead + ReadAhead::kLargestImageAhead);
        std::size_t asked = 0;
        const ReadAhead::Prepare prepare = [](const platform::SetupFileName&, std::span<const std::uint8_t>,
                                              text::Lines& say) { say.list("made ahead"); };
        ReadAhead files(
            directory, Access::Update,
            [&]() -> std::optional<platform::SetupFileName> {
                if (asked == names.size()) return std::nullopt;
                const std::string& name = names[asked++];
                return platform::SetupFileName{name, name};
            },
            writes ? ReadAhead::Prepare{} : prepare, writes);
        EXPECT_FALSE(files.readingAhead());
        for (std::size_t i = 0; i < names.size(); ++i) {
            for (const std::string& name : names) EXPECT_EQ(directory.counts["open:" + name], 0) << name;
            std::optional<ReadAhead::Next> next = files.next();
            ASSERT_TRUE(next);
            EXPECT_EQ(asked, i + 1);  // nothing taken from the source ahead of its turn
            EXPECT_EQ(next->name.upper, names[i]);
            EXPECT_FALSE(next->readAhead);
            EXPECT_FALSE(next->prepared);
            ASSERT_EQ(next->opened.result, OpenResult::Opened);
            EXPECT_EQ(next->opened.setup.image, directory.files[names[i]]);
            EXPECT_EQ(next->opened.setup.readStamp.has_value(), writes);
            EXPECT_EQ(directory.counts["open:" + names[i]], 1);
            EXPECT_EQ(directory.counts["stamp:" + names[i]], writes ? 1 : 0);
            files.release(std::move(next->opened.setup.file));
            directory.counts.clear();
        }
        EXPECT_FALSE(files.next());
    }
}

// Dropped early, as when a signal ends the loop, the pool stops and closes what it read.
TEST(ReadAheadTest, StopsWhenDroppedEarly) {
    testing::FakeDirectory directory;
    directory.readAheadFiles = 8;
    for (int i = 0; i < 20; ++i) directory.files["F" + std::to_string(i) + ".SET"] = SetupBytes(1);
    int asked = 0;
    {
        ReadAhead files(directory, Access::ReadOnly, [&]() -> std::optional<platform::SetupFileName> {
            if (asked == 20) return std::nullopt;
            const std::string name = "F" + std::to_string(asked++) + ".SET";
            return platform::SetupFileName{name, name};
        });
        ASSERT_TRUE(files.next());
    }
    EXPECT_LE(asked, 10);  // no more than the files ahead and the one handed out
}

// Files are read ahead once the typical file waits long to open, not because one file did.
TEST(ReadAheadTest, StartsOnFilesThatWaitNotOnOneSlowFile) {
    constexpr int kFiles = 24;
    for (bool everyFile : {false, true}) {
        SCOPED_TRACE(everyFile);
        testing::FakeDirectory directory;
        directory.readAheadFiles = 8;
        directory.readAheadFrom = std::chrono::milliseconds(10);  // far above a busy machine's hiccups
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "F" + std::to_string(i) + ".SET";
            directory.files[name] = SetupBytes(1);
            if (everyFile || i == 3)
                directory.openDelays[name] = everyFile ? std::chrono::milliseconds(12) : std::chrono::milliseconds(200);
        }
        int asked = 0;
        ReadAhead files(directory, Access::ReadOnly, [&]() -> std::optional<platform::SetupFileName> {
            if (asked == kFiles) return std::nullopt;
            const std::string name = "F" + std::to_string(asked++) + ".SET";
            return platform::SetupFileName{name, name};
        });
        bool readAhead = false;
        while (std::optional<ReadAhead::Next> next = files.next()) {
            readAhead = readAhead || next->readAhead;
            files.release(std::move(next->opened.setup.file));
        }
        EXPECT_EQ(files.readingAhead(), everyFile);
        EXPECT_EQ(readAhead, everyFile);
    }
}

// Lines made of each image are work for processors: with three or more (two workers and the
// loop), the workers make them of files that open fast too; with fewer, such files are opened
// at their turn.  Either way every file's lines are what they would be of its image at its turn.
TEST(ReadAheadTest, MakesLinesOfFastFilesOnTheWorkersOnlyWithThreeProcessorsOrMore) {
    testing::FakeDirectory directory;
    directory.readAheadFiles = 8;
    directory.readAheadFrom = std::chrono::seconds(10);  // no file is that slow
    constexpr int kFiles = 40;
    for (int i = 0; i < kFiles; ++i)
        directory.files["F" + std::to_string(i) + ".SET"] = SetupBytes(static_cast<std::uint8_t>(i));
    auto linesOf = [](const platform::SetupFileName& name, std::span<const std::uint8_t> image, text::Lines& say) {
        say.listJoined(std::string_view(name.upper), " ", std::to_string(image.size()), " ",
                       std::to_string(image.back()));
    };
    for (std::size_t processors : {1u, 2u, 3u, 16u}) {
        SCOPED_TRACE(processors);
        directory.processors = processors;
        int asked = 0;
        ReadAhead files(
            directory, Access::ReadOnly,
            [&]() -> std::optional<platform::SetupFileName> {
                if (asked == kFiles) return std::nullopt;
                const std::string name = "F" + std::to_string(asked++) + ".SET";
                return platform::SetupFileName{name, name};
            },
            linesOf);
        int prepared = 0;
        while (std::optional<ReadAhead::Next> next = files.next()) {
            text::Lines want;
            linesOf(next->name, directory.files[next->name.upper], want);
            if (next->prepared) {
                ++prepared;
                EXPECT_TRUE(next->readAhead);
                EXPECT_EQ(next->prepared->all(), want.all()) << next->name.upper;
                files.recycle(std::move(*next->prepared));
            } else {
                ASSERT_EQ(next->opened.result, OpenResult::Opened) << next->name.upper;
                EXPECT_EQ(next->opened.setup.image, directory.files[next->name.upper]);
                files.release(std::move(next->opened.setup.file));
            }
            // The loop takes its time over each file, as a mode would, so that the workers are
            // given a processor before the loop has opened every file itself, however busy the
            // machine.
            if (processors > 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(files.readingAhead(), processors > 2);
        // A file no worker has got to yet at its turn is opened then, not waited for.
        if (processors > 2)
            EXPECT_GT(prepared, 0);
        else
            EXPECT_EQ(prepared, 0);
    }
}

}  // namespace
}  // namespace usrdef::store
