#include "store/undo_log.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace usrdef::store {
namespace {

using testing::Bytes;

format::UndoRecord Record(int n) {
    const std::string name = "WP{" + std::to_string(n) + "}.SET";
    return {name, 100, {{static_cast<std::uint32_t>(n), Bytes(3, 'a'), Bytes(3, static_cast<std::uint8_t>('0' + n))}}};
}

TEST(UndoLog, ReplacesThePreviousUndoFileAtItsFirstBatch) {
    testing::FakePlatform fake;
    fake.directory.files["usrdef.und"] = Bytes(10, 'x');
    UndoLog log(fake.directory);
    EXPECT_TRUE(log.commit()) << "an empty batch needs no undo file";
    EXPECT_EQ(fake.directory.files["usrdef.und"], Bytes(10, 'x'));
    log.add(Record(1));
    log.add(Record(2));
    EXPECT_EQ(log.pending(), 2u);
    EXPECT_TRUE(log.commit());
    EXPECT_EQ(log.pending(), 0u);
    log.add(Record(3));
    EXPECT_TRUE(log.commit());
    EXPECT_EQ(format::ParseUndoFile(fake.directory.files["usrdef.und"]),
              (std::vector<format::UndoRecord>{Record(1), Record(2), Record(3)}));
    EXPECT_EQ(fake.directory.journalSyncs, 2);
}

// Each write, sync and cut of the undo file failing in turn: the batch it belongs to fails,
// the others stand, and the file holds exactly their records.
TEST(UndoLog, FailedBatchLeavesNoTraceAndTheNextOneTriesAgain) {
    for (const char* kind : {"create", "write", "sync", "truncate"}) {
        // The undo file is made once: its creation fails only as the first.
        const int last = std::string(kind) == "create" ? 1 : 3;
        for (int nth = 1; nth <= last; ++nth) {
            testing::FakePlatform fake;
            fake.directory.files["USRDEF.UND"] = Bytes(10, 'x');
            fake.directory.faults.push_back({kind, nth, "USRDEF.UND"});
            // A failed cut needs a failed write first.
            if (std::string(kind) == "truncate") fake.directory.faults.push_back({"write", 1, "USRDEF.UND"});
            UndoLog log(fake.directory);
            std::vector<format::UndoRecord> kept;
            std::vector<bool> results;
            for (int batch = 1; batch <= 5; ++batch) {
                log.add(Record(batch));
                const bool done = static_cast<bool>(log.commit());
                results.push_back(done);
                if (done) kept.push_back(Record(batch));
            }
            const std::string label = std::string(kind) + " #" + std::to_string(nth);
            EXPECT_LT(kept.size(), 5u) << label;
            EXPECT_GE(kept.size(), 3u) << label;
            if (kept.empty()) {
                EXPECT_EQ(fake.directory.files["USRDEF.UND"], Bytes(10, 'x')) << label;
            } else {
                EXPECT_EQ(format::ParseUndoFile(fake.directory.files["USRDEF.UND"]), kept) << label;
                // Nothing but whole records: a later back-out reads every one of them.
                Bytes whole;
                for (const format::UndoRecord& record : kept) {
                    Bytes bytes = format::EncodeUndoRecord(record);
                    whole.insert(whole.end(), bytes.begin(), bytes.end());
                }
                EXPECT_EQ(fake.directory.files["USRDEF.UND"], whole) << label;
            }
        }
    }
}

}  // namespace
}  // namespace usrdef::store
