#include "ops/backout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/setup_bytes.h"

namespace usrdef::ops {
namespace {

using format::UndoRecord;
using testing::Bytes;
using testing::Of;

// A directory of files by name; a name without an entry is missing.
using Files = std::map<std::string, Bytes>;

CurrentBytes Reader(const Files& files) {
    return [&files](const std::string& name) -> std::optional<Bytes> {
        auto found = files.find(name);
        if (found == files.end()) return std::nullopt;
        return found->second;
    };
}

// Applies what the plan puts back to the files, as the back-out would.
void Apply(const BackOutPlan& plan, Files& files) {
    for (const FilePutBack& file : plan.files) {
        if (!file.putBack) continue;
        Bytes& bytes = files.at(file.fileName);
        for (const PutBackWrite& write : file.writes) {
            ASSERT_LE(write.position + write.bytes.size(), bytes.size()) << file.fileName;
            std::copy(write.bytes.begin(), write.bytes.end(), bytes.begin() + write.position);
        }
        ASSERT_LE(file.size, bytes.size());
        bytes.resize(file.size);
    }
}

// Makes the writes on bytes as a run would, and gives their undo record.
UndoRecord MakeWrites(const std::string& name, Bytes& bytes, const std::vector<std::pair<std::uint32_t, Bytes>>& writes,
                      std::size_t made = SIZE_MAX) {
    std::vector<format::PlannedWrite> planned;
    for (const auto& [position, data] : writes) planned.push_back({position, data});
    UndoRecord record = format::RecordWrites(name, bytes, planned);
    for (std::size_t i = 0; i < writes.size() && i < made; ++i) {
        const auto& [position, data] = writes[i];
        if (bytes.size() < position + data.size()) bytes.resize(position + data.size());
        std::copy(data.begin(), data.end(), bytes.begin() + position);
    }
    return record;
}

const Bytes kOriginal = Of("HEADER..........ENTRY-ENTRY-ENTRY.........DEFAULT.......");

// In place, a reclaimed packet (retyped descriptor, data over old data) and an appended
// block linked from the last header.
const std::vector<std::pair<std::uint32_t, Bytes>> kInPlace = {{16, Of("entry")}, {42, Of("default")}};
const std::vector<std::pair<std::uint32_t, Bytes>> kAppend = {
    {56, Of("BLOCK")}, {61, Of("DATA")}, {56, Of("B")}, {6, Of("LINK")}};

struct Case {
    const char* name;
    std::vector<std::pair<std::uint32_t, Bytes>> writes;
    std::size_t made;     // how many of the writes reached the file before the run ended
    std::size_t cut;      // the file is then cut to this size (SIZE_MAX: not cut)
    std::string grown{};  // appended to the file after the run
};

// Each file is put back to the bytes and size before, whatever part of its writes the run made,
// and cut to its size before when it has grown since.
TEST(PlanBackOut, PutsBackWhatTheRunLeft) {
    const Case cases[] = {
        {"in place", kInPlace, SIZE_MAX, SIZE_MAX},
        {"appended block", kAppend, SIZE_MAX, SIZE_MAX},
        {"no write made yet", kAppend, 0, SIZE_MAX},
        {"killed after the first write", kAppend, 1, SIZE_MAX},
        {"killed after the third write", kAppend, 3, SIZE_MAX},
        {"appended write cut short", kAppend, 2, 63},
        {"write that changes no byte", {{0, Of("HEADER")}}, SIZE_MAX, SIZE_MAX},
        {"grown after the run", kInPlace, SIZE_MAX, SIZE_MAX, "appended since"},
        {"grown after an appended block", kAppend, SIZE_MAX, SIZE_MAX, "appended since"},
        {"killed after the first write, grown since", kAppend, 1, SIZE_MAX, "appended since"},
    };
    for (const Case& c : cases) {
        Files files{{"WP{JS}.SET", kOriginal}};
        UndoRecord record = MakeWrites("WP{JS}.SET", files["WP{JS}.SET"], c.writes, c.made);
        if (c.cut != SIZE_MAX) files["WP{JS}.SET"].resize(c.cut);
        files["WP{JS}.SET"].insert(files["WP{JS}.SET"].end(), c.grown.begin(), c.grown.end());
        std::vector<UndoRecord> records{record};
        BackOutPlan plan = PlanBackOut(records, Reader(files));
        ASSERT_EQ(plan.files.size(), 1u) << c.name;
        EXPECT_TRUE(plan.files[0].putBack) << c.name;
        EXPECT_EQ(plan.files[0].line, "Put back WP{JS}.SET as it was before the last run.\n\r") << c.name;
        EXPECT_TRUE(plan.anyRun);
        EXPECT_TRUE(plan.everyFilePutBack);
        EXPECT_EQ(plan.closing, "Done.\n\r");
        Apply(plan, files);
        EXPECT_EQ(files["WP{JS}.SET"], kOriginal) << c.name;
    }
}

// A file that is not as the run left it is left alone.
TEST(PlanBackOut, FileChangedSinceIsLeftAlone) {
    struct Changed {
        const char* name;
        std::function<void(Files&)> change;
    };
    const Changed cases[] = {
        {"other bytes at a written position", [](Files& f) { f["WP{JS}.SET"][58] = 'x'; }},
        {"other bytes in the first write only", [](Files& f) { f["WP{JS}.SET"][16] = 'E'; }},
        {"missing", [](Files& f) { f.erase("WP{JS}.SET"); }},
        {"shorter than a written position", [](Files& f) { f["WP{JS}.SET"].resize(60); }},
        {"shorter than before the run", [](Files& f) { f["WP{JS}.SET"].resize(10); }},
    };
    for (const Changed& c : cases) {
        Files files{{"WP{JS}.SET", kOriginal}, {"WP{AB}.SET", kOriginal}};
        std::vector<UndoRecord> records;
        records.push_back(MakeWrites("WP{AB}.SET", files["WP{AB}.SET"], kInPlace));
        std::vector<std::pair<std::uint32_t, Bytes>> writes = kInPlace;
        writes.insert(writes.end(), kAppend.begin(), kAppend.end());
        records.push_back(MakeWrites("WP{JS}.SET", files["WP{JS}.SET"], writes));
        c.change(files);
        Files changed = files;
        BackOutPlan plan = PlanBackOut(records, Reader(files));
        ASSERT_EQ(plan.files.size(), 2u) << c.name;
        EXPECT_FALSE(plan.files[0].putBack) << c.name;
        EXPECT_EQ(plan.files[0].line, "WP{JS}.SET has changed since the last run; it was left as it is.\n\r") << c.name;
        EXPECT_TRUE(plan.files[1].putBack) << c.name;
        EXPECT_FALSE(plan.everyFilePutBack) << c.name;
        EXPECT_EQ(plan.closing, "Done.\n\r");
        Apply(plan, files);
        EXPECT_EQ(files["WP{AB}.SET"], kOriginal) << c.name;
        if (changed.count("WP{JS}.SET")) {
            EXPECT_EQ(files["WP{JS}.SET"], changed["WP{JS}.SET"]) << c.name;
        }
    }
}

// Files are taken latest record first, each once at the place of its latest record, and a
// file with several records gets its earliest state back; each record is checked against the
// file as the records after it leave it.
TEST(PlanBackOut, FileWithSeveralRecordsGetsItsEarliestStateBack) {
    Files files{{"A.SET", kOriginal}, {"B.SET", kOriginal}, {"C.SET", Of("short")}};
    std::vector<UndoRecord> records;
    records.push_back(MakeWrites("A.SET", files["A.SET"], kAppend));
    records.push_back(MakeWrites("B.SET", files["B.SET"], kInPlace));
    records.push_back(MakeWrites("A.SET", files["A.SET"], {{56, Of("OVER")}, {16, Of("ENTRY")}}));
    records.push_back(MakeWrites("C.SET", files["C.SET"], {{5, Of("+tail")}}));
    BackOutPlan plan = PlanBackOut(records, Reader(files));
    ASSERT_EQ(plan.files.size(), 3u);
    EXPECT_EQ(plan.files[0].fileName, "C.SET");
    EXPECT_EQ(plan.files[1].fileName, "A.SET");
    EXPECT_EQ(plan.files[2].fileName, "B.SET");
    EXPECT_TRUE(plan.everyFilePutBack);
    Apply(plan, files);
    EXPECT_EQ(files, (Files{{"A.SET", kOriginal}, {"B.SET", kOriginal}, {"C.SET", Of("short")}}));

    // The earlier record's bytes, overwritten by the later one, are not what the file holds:
    // checked alone against the file they would fail.
    Files again{{"A.SET", kOriginal}};
    std::vector<UndoRecord> twice;
    twice.push_back(MakeWrites("A.SET", again["A.SET"], kAppend));
    twice.push_back(MakeWrites("A.SET", again["A.SET"], {{56, Of("OVER")}}));
    again["A.SET"][57] = 'x';  // changed inside what the later record wrote
    BackOutPlan refused = PlanBackOut(twice, Reader(again));
    ASSERT_EQ(refused.files.size(), 1u);
    EXPECT_FALSE(refused.files[0].putBack);
}

// A file two records of the run wrote, with NWPSETUP (or anyone) writing it between them: the
// file counts as the run left it when every position the run wrote holds what it wrote there
// last, and it gets back the bytes before the earliest write at each position.
TEST(PlanBackOut, FileWrittenBetweenItsRecordsIsCheckedWhereTheRunWroteLast) {
    using Change = std::function<void(Bytes&)>;
    const Change none = [](Bytes&) {};
    auto put = [](std::uint32_t position, const std::string& text) {
        return [position, text](Bytes& bytes) { std::copy(text.begin(), text.end(), bytes.begin() + position); };
    };
    struct Between {
        const char* name;
        Change between;  // made to the file after the first record's writes
        std::vector<std::pair<std::uint32_t, Bytes>> later;
        std::size_t made;  // how many of the later record's writes reached the file
        Change after;      // made to the file after the run
        bool putBack;
        Change expected;  // made to the original: what the back-out leaves
    };
    const std::vector<std::pair<std::uint32_t, Bytes>> restore = {{42, Of("restore")}, {6, Of("LINK")}};
    const Between cases[] = {
        {"written between where the later record writes again", put(42, "nwpsetu"), restore, SIZE_MAX, none, true,
         none},
        {"written between where no record writes", put(2, "x"), restore, SIZE_MAX, none, true, put(2, "x")},
        {"written between where only the earlier record wrote", put(17, "x"), restore, SIZE_MAX, none, false, none},
        {"grown between, the later record appends after it",
         [](Bytes& b) { b.push_back('+'); },
         {{42, Of("restore")}, {57, Of("TAIL")}},
         SIZE_MAX,
         none,
         true,
         none},
        {"the later record killed after its first write", put(42, "nwpsetu"), restore, 1, none, true, none},
        {"the later record killed before its first write", none, restore, 0, none, true, none},
        {"killed before the later record wrote where only NWPSETUP changed the earlier's bytes", put(42, "nwpsetu"),
         restore, 0, none, false, none},
        {"changed after the run where the later record wrote last", put(42, "nwpsetu"), restore, SIZE_MAX, put(43, "x"),
         false, none},
        {"grown after the run", none, restore, SIZE_MAX, [](Bytes& b) { b.push_back('+'); }, true, none},
        // Its bytes past the last written position were there before the run: they are lost.
        {"cut after the run, every written position inside", none, restore, SIZE_MAX, [](Bytes& b) { b.resize(50); },
         false, none},
    };
    for (const Between& c : cases) {
        Files files{{"WP{JS}.SET", kOriginal}};
        Bytes& file = files["WP{JS}.SET"];
        std::vector<UndoRecord> records;
        records.push_back(MakeWrites("WP{JS}.SET", file, {{16, Of("entry")}, {42, Of("default")}}));
        c.between(file);
        records.push_back(MakeWrites("WP{JS}.SET", file, c.later, c.made));
        c.after(file);
        const Bytes left = file;
        BackOutPlan plan = PlanBackOut(records, Reader(files));
        ASSERT_EQ(plan.files.size(), 1u) << c.name;
        EXPECT_EQ(plan.files[0].putBack, c.putBack) << c.name;
        EXPECT_EQ(plan.everyFilePutBack, c.putBack) << c.name;
        Apply(plan, files);
        Bytes expected = kOriginal;
        c.expected(expected);
        EXPECT_EQ(files["WP{JS}.SET"], c.putBack ? expected : left) << c.name;
    }
}

// A record that describes more than a setup file can be, however it was made, is damaged: it
// and the records after it are ignored, and no file of them is asked for.
TEST(PlanBackOut, RecordPastTheLargestSetupFileEndsTheRecords) {
    constexpr auto kMost = static_cast<std::uint32_t>(format::kMaxSetupFileSize);
    Files files{{"A.SET", Of("AAAA")}, {"B.SET", Of("BBBB")}};
    const UndoRecord inside{"A.SET", 4, {{0, Of("aa"), Of("AA")}}};
    const UndoRecord later{"B.SET", 4, {{0, Of("bb"), Of("BB")}}};
    struct Past {
        const char* name;
        UndoRecord past;
    };
    const Past cases[] = {
        {"size before past the bound", {"B.SET", kMost + 1, {}}},
        {"size before of 4,294,967,295", {"B.SET", 0xFFFFFFFFu, {}}},
        {"write ending past the bound", {"B.SET", 4, {{kMost - 1, {}, Of("BB")}}}},
        {"bytes before ending past the bound", {"B.SET", 4, {{kMost - 1, Of("bb"), {}}}}},
        {"write at 4,294,967,280", {"B.SET", 4, {{0xFFFFFFF0u, {}, Of("BB")}}}},
    };
    for (const Past& c : cases) {
        std::vector<std::string> asked;
        const CurrentBytes current = [&](const std::string& name) {
            asked.push_back(name);
            return Reader(files)(name);
        };
        const UndoRecord alone[] = {c.past, later};
        const BackOutPlan none = PlanBackOut(alone, current);
        EXPECT_FALSE(none.anyRun) << c.name;
        EXPECT_EQ(none.closing, "There is no run to back out.\n\r") << c.name;
        EXPECT_TRUE(asked.empty()) << c.name;

        const UndoRecord after[] = {inside, c.past, later};
        const BackOutPlan plan = PlanBackOut(after, current);
        ASSERT_EQ(plan.files.size(), 1u) << c.name;
        EXPECT_EQ(plan.files[0].fileName, "A.SET") << c.name;
        EXPECT_TRUE(plan.files[0].putBack) << c.name;
        EXPECT_EQ(asked, std::vector<std::string>{"A.SET"}) << c.name;
    }
}

TEST(PlanBackOut, NoRecordIsNoRun) {
    Files files;
    BackOutPlan plan = PlanBackOut({}, Reader(files));
    EXPECT_FALSE(plan.anyRun);
    EXPECT_TRUE(plan.files.empty());
    EXPECT_EQ(plan.closing, "There is no run to back out.\n\r");
}

}  // namespace
}  // namespace usrdef::ops
