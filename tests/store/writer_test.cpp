// The writer's rules of the write order, each on the fake directory: records on the disk before
// any byte of their files, every failure of a batch's calls leaving no file written without its
// record, files changed meanwhile decided again, descriptors running out, files met twice, the
// preview, and the order of the ends.
#include "store/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "format/undo.h"
#include "support/fake_platform.h"
#include "support/setup_bytes.h"

namespace usrdef::store {
namespace {

using testing::Bytes;

constexpr std::uint32_t kMarkAt = 40;  // the four bytes every decision writes
constexpr const char* kWriteFailure = "Error writing %s.";
constexpr const char* kPlaceFailure = "%s is not as it was read.";

Bytes SetupBytes(std::uint8_t fill) {
    testing::Image image;
    image.fileHeader().block(16, 0xFFFB, 2, 0).slot(26, 0x10, 20, kMarkAt);
    image.putBytes(kMarkAt, Bytes(20, fill));
    return image.bytes;
}

std::string Name(std::size_t i) { return "F" + std::to_string(i) + ".SET"; }

// The decision of every test: the byte found at the mark, plus one, written over the mark.
Writer::Decided Decide(Opened now) {
    if (now.result != OpenResult::Opened) return {};
    const auto value = static_cast<std::uint8_t>(now.setup.image.at(kMarkAt) + 1);
    std::vector<format::Edit> edits{
        {format::Edit::Kind::Write, kMarkAt, Bytes(4, value), kWriteFailure, kPlaceFailure}};
    return {std::move(now.setup), std::move(edits)};
}

Bytes WithMark(Bytes bytes, std::uint8_t value) {
    std::fill_n(bytes.begin() + kMarkAt, 4, value);
    return bytes;
}

Bytes Marked(Bytes bytes) {
    std::fill_n(bytes.begin() + kMarkAt, 4, static_cast<std::uint8_t>(bytes[kMarkAt] + 1));
    return bytes;
}

struct Told {
    std::string name;
    Writer::Ended ended;
};

// One writing loop over the names, as a mode runs it.
struct Batch {
    testing::FakeDirectory directory;
    UndoLog undo{directory};
    std::vector<Told> told;
    std::vector<std::string> decidedAgain;  // the names decided again, in order
    // Called with each file handed out, before the writer takes it.
    std::function<void(const ReadAhead::Next&)> beforeTake;

    void run(const std::vector<std::string>& names, PreviewImages* preview = nullptr) {
        std::size_t given = 0;
        ReadAhead files(
            directory, Access::Update,
            [&]() -> std::optional<platform::SetupFileName> {
                if (given == names.size()) return std::nullopt;
                const std::string& name = names[given++];
                return platform::SetupFileName{name, directory.files.count(name) ? name : ""};
            },
            {}, true);
        Writer writer(files, undo, preview);
        while (std::optional<ReadAhead::Next> next = files.next()) {
            if (beforeTake) beforeTake(*next);
            const std::string name = next->name.upper;
            Writer::File file{next->name, Decide(writer.take(*next)), {}, {}};
            file.decideAgain = [this, name](Opened now) {
                decidedAgain.push_back(name);
                return Decide(std::move(now));
            };
            file.told = [this, name](const Writer::Ended& ended) { told.push_back({name, ended}); };
            writer.add(std::move(file));
        }
    }

    std::vector<format::UndoRecord> records() {
        const auto undoFile = directory.files.find(format::kUndoFileName);
        return undoFile == directory.files.end() ? std::vector<format::UndoRecord>{}
                                                 : format::ParseUndoFile(undoFile->second);
    }
};

std::vector<std::string> Names(std::size_t count) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) names.push_back(Name(i));
    return names;
}

void AddFiles(Batch& batch, const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i)
        batch.directory.files[names[i]] = SetupBytes(static_cast<std::uint8_t>(i));
}

// Every write of a file comes after a sync that put its record on the disk, batch after
// batch (of kBatchFiles files), and the ends are told in the files' order, whether files are
// read and written at their turn or ahead on the workers.
TEST(WriterTest, UndoRecordIsSyncedFirstAndEndsComeInOrder) {
    const std::vector<std::string> names = Names(Writer::kBatchFiles + 5);
    for (std::size_t ahead : {0u, 8u}) {
        SCOPED_TRACE(ahead);
        Batch batch;
        AddFiles(batch, names);
        batch.directory.readAheadFiles = ahead;
        std::vector<std::string> unrecorded;
        std::map<std::string, int> syncsAtWrite;
        batch.directory.onWrite = [&](const std::string& name) {
            const auto undoFile = batch.directory.files.find(format::kUndoFileName);
            const std::vector<format::UndoRecord> durable = undoFile == batch.directory.files.end()
                                                                ? std::vector<format::UndoRecord>{}
                                                                : format::ParseUndoFile(undoFile->second);
            if (std::none_of(durable.begin(), durable.end(),
                             [&](const format::UndoRecord& record) { return record.fileName == name; }))
                unrecorded.push_back(name);
            syncsAtWrite[name] = batch.directory.journalSyncs;
        };
        batch.run(names);

        EXPECT_EQ(unrecorded, std::vector<std::string>{});
        EXPECT_EQ(batch.directory.journalSyncs, 2);
        ASSERT_EQ(batch.told.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(batch.told[i].name, names[i]);
            EXPECT_EQ(batch.told[i].ended.end, Writer::End::Written) << names[i];
            EXPECT_EQ(batch.directory.files[names[i]], Marked(SetupBytes(static_cast<std::uint8_t>(i)))) << names[i];
            EXPECT_EQ(syncsAtWrite[names[i]], i < Writer::kBatchFiles ? 1 : 2) << names[i];
        }
        EXPECT_EQ(batch.records().size(), names.size());
    }
}

// A batch whose records cannot be made durable writes none of its files and tells why; the
// next batch tries again.
TEST(WriterTest, UndoFailureWritesNothing) {
    const std::vector<std::string> names = Names(Writer::kBatchFiles + 2);
    Batch batch;
    AddFiles(batch, names);
    batch.directory.faults.push_back({"sync", 1, format::kUndoFileName, -1, testing::Fault::How::Fails, EIO});
    batch.run(names);
    ASSERT_EQ(batch.told.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Bytes before = SetupBytes(static_cast<std::uint8_t>(i));
        if (i < Writer::kBatchFiles) {
            EXPECT_EQ(batch.told[i].ended.end, Writer::End::UndoFailed) << names[i];
            EXPECT_EQ(batch.told[i].ended.error, EIO) << names[i];
            EXPECT_EQ(batch.directory.files[names[i]], before) << names[i];
        } else {
            EXPECT_EQ(batch.told[i].ended.end, Writer::End::Written) << names[i];
            EXPECT_EQ(batch.directory.files[names[i]], Marked(before)) << names[i];
        }
    }
}

// Whichever call of a batch fails, every file gets one end, in order; a file is changed only
// when it was Written (or its write failed part of the way), never without its record on the
// disk, and every end but Written leaves the file as it was.
TEST(WriterTest, FaultAtEveryCall) {
    const std::vector<std::string> names = Names(3);
    for (std::size_t ahead : {0u, 8u}) {
        Batch clean;
        AddFiles(clean, names);
        clean.directory.readAheadFiles = ahead;
        clean.run(names);
        const std::map<std::string, int> counts = clean.directory.counts;
        ASSERT_FALSE(counts.empty());
        for (const auto& [kind, count] : counts) {
            for (int nth = 1; nth <= count; ++nth) {
                SCOPED_TRACE(kind + " " + std::to_string(nth) + " ahead " + std::to_string(ahead));
                Batch batch;
                AddFiles(batch, names);
                batch.directory.readAheadFiles = ahead;
                batch.directory.faults.push_back({kind, nth, "", -1, testing::Fault::How::Fails, EIO});
                batch.run(names);
                ASSERT_EQ(batch.told.size(), names.size());
                const std::vector<format::UndoRecord> records = batch.records();
                for (std::size_t i = 0; i < names.size(); ++i) {
                    EXPECT_EQ(batch.told[i].name, names[i]);
                    const Bytes before = SetupBytes(static_cast<std::uint8_t>(i));
                    const Bytes& now = batch.directory.files[names[i]];
                    const Writer::End end = batch.told[i].ended.end;
                    if (end == Writer::End::Written || end == Writer::End::CloseFailed) {
                        EXPECT_EQ(now, Marked(before)) << names[i];
                    } else if (end != Writer::End::WriteFailed) {
                        EXPECT_EQ(now, before) << names[i];
                    }
                    if (end == Writer::End::WriteFailed) {
                        EXPECT_NE(batch.told[i].ended.failure, nullptr);
                    }
                    if (now != before) {
                        EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                                                [&](const format::UndoRecord& r) { return r.fileName == names[i]; }))
                            << names[i] << " written without its record";
                    }
                }
            }
        }
    }
}

// A file read ahead that someone saves before its turn is opened and decided again on what it
// holds then, before its record is made: the record holds the bytes it met, not those read.
TEST(WriterTest, ChangedBeforeItsRecordIsDecidedAgain) {
    const std::vector<std::string> names = Names(4);
    Batch batch;
    AddFiles(batch, names);
    batch.directory.readAheadFiles = 8;
    std::vector<std::string> changed;
    batch.beforeTake = [&](const ReadAhead::Next& next) {
        // The loop takes its time over the first file, so that the workers have read the
        // next ones ahead by their turns, however busy the machine.
        if (next.name.upper == names[0]) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!next.readAhead || next.name.upper != names[2]) return;
        const std::lock_guard<std::recursive_mutex> lock(batch.directory.mutex);
        std::fill_n(batch.directory.files[names[2]].begin() + kMarkAt, 4, std::uint8_t{0x70});
        changed.push_back(names[2]);
    };
    batch.run(names);
    ASSERT_EQ(changed, std::vector<std::string>{names[2]}) << "the file was not read ahead";
    EXPECT_EQ(batch.decidedAgain, changed);
    EXPECT_EQ(batch.directory.files[names[2]], WithMark(SetupBytes(2), 0x71));
    EXPECT_EQ(batch.told[2].ended.end, Writer::End::Written);
    const std::vector<format::UndoRecord> records = batch.records();
    ASSERT_EQ(records.size(), names.size());
    EXPECT_EQ(records[2].fileName, names[2]);
    ASSERT_EQ(records[2].writes.size(), 1u);
    EXPECT_EQ(records[2].writes[0].before, Bytes(4, 0x70));
}

// A file saved after its record is on the disk and before its first write is read again and
// decided again once, and written after its new record is synced; one saved yet again is left
// as the other program left it.
TEST(WriterTest, ChangedBeforeItsWriteIsDecidedAgain) {
    struct Case {
        int saves;  // at the first syncs of the undo file
        Writer::End end;
        int syncs;
    };
    for (const Case& c : {Case{1, Writer::End::Written, 2}, Case{2, Writer::End::Changed, 2}}) {
        SCOPED_TRACE(c.saves);
        const std::vector<std::string> names = Names(1);
        Batch batch;
        AddFiles(batch, names);
        int saves = 0;
        batch.directory.onJournalSync = [&] {
            if (saves == c.saves) return;
            ++saves;
            std::fill_n(batch.directory.files[names[0]].begin() + kMarkAt, 4, static_cast<std::uint8_t>(0x50 + saves));
        };
        batch.run(names);
        ASSERT_EQ(batch.told.size(), 1u);
        EXPECT_EQ(batch.told[0].ended.end, c.end);
        EXPECT_EQ(batch.directory.journalSyncs, c.syncs);
        EXPECT_EQ(batch.decidedAgain, names);
        const Bytes saved = WithMark(SetupBytes(0), static_cast<std::uint8_t>(0x50 + c.saves));
        EXPECT_EQ(batch.directory.files[names[0]], c.end == Writer::End::Written ? Marked(saved) : saved);
    }
}

// A file that cannot be opened beside the batch's files (no descriptor left) is opened again
// once they are written and closed; one that cannot be opened even then is told NotOpened.
TEST(WriterTest, DescriptorsRunningOutRetryAfterTheBatch) {
    for (int failedOpens : {1, 2}) {
        SCOPED_TRACE(failedOpens);
        const std::vector<std::string> names = Names(3);
        Batch batch;
        AddFiles(batch, names);
        for (int nth = 1; nth <= failedOpens; ++nth)
            batch.directory.faults.push_back({"open", nth, names[2], -1, testing::Fault::How::Fails, EMFILE});
        std::size_t toldBeforeRetry = 0;
        int opens = 0;
        batch.directory.onOpen = [&](const std::string& name) {
            if (name == names[2] && ++opens == 1) toldBeforeRetry = batch.told.size();
        };
        batch.run(names);
        ASSERT_EQ(batch.told.size(), 3u);
        if (failedOpens == 1) {
            EXPECT_EQ(toldBeforeRetry, 2u) << "the batch was not written before the file was opened again";
        }
        EXPECT_EQ(batch.told[0].ended.end, Writer::End::Written);
        EXPECT_EQ(batch.told[1].ended.end, Writer::End::Written);
        EXPECT_EQ(batch.told[2].ended.end, failedOpens == 1 ? Writer::End::Written : Writer::End::NotOpened);
    }
}

// A file met twice in one loop is decided the second time on what its first turn wrote.
TEST(WriterTest, FileMetTwiceIsDecidedOnItsFirstTurn) {
    for (std::size_t ahead : {0u, 8u}) {
        SCOPED_TRACE(ahead);
        Batch batch;
        const std::vector<std::string> names{Name(0), Name(1), Name(0)};
        AddFiles(batch, {Name(0), Name(1)});
        batch.directory.readAheadFiles = ahead;
        batch.run(names);
        ASSERT_EQ(batch.told.size(), 3u);
        for (const Told& told : batch.told) EXPECT_EQ(told.ended.end, Writer::End::Written) << told.name;
        EXPECT_EQ(batch.directory.files[Name(0)], Marked(Marked(SetupBytes(0))));
        const std::vector<format::UndoRecord> records = batch.records();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[2].writes.at(0).before, Bytes(4, 1));
    }
}

// A preview makes no undo file and writes nothing; it keeps each file as the run would have
// left it, for the steps that open it later.
TEST(WriterTest, PreviewWritesNothingAndKeepsTheImage) {
    Batch batch;
    AddFiles(batch, Names(2));
    const auto files = batch.directory.files;
    PreviewImages images;
    batch.run({Name(0), Name(1)}, &images);
    EXPECT_EQ(batch.directory.files, files);
    EXPECT_EQ(batch.directory.counts["write"], 0);
    EXPECT_EQ(batch.directory.counts["create"], 0);
    ASSERT_EQ(batch.told.size(), 2u);
    for (const Told& told : batch.told) EXPECT_EQ(told.ended.end, Writer::End::Previewed);
    ASSERT_NE(images.find(Name(0)), nullptr);
    EXPECT_EQ(*images.find(Name(0)), Marked(SetupBytes(0)));
    EXPECT_EQ(*images.find(Name(1)), Marked(SetupBytes(1)));
    EXPECT_EQ(images.find("F9.SET"), nullptr);
}

}  // namespace
}  // namespace usrdef::store
