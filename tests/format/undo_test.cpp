#include "format/undo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/setup_bytes.h"

namespace usrdef::format {
namespace {

using testing::Bytes;
using testing::UndoRecordBytes;

using testing::Joined;
using testing::Of;

TEST(UndoChecksum, IsTheCrc32OfZlib) {
    EXPECT_EQ(Crc32(Bytes{}), 0u);
    EXPECT_EQ(Crc32(Of("123456789")), 0xCBF43926u);
    EXPECT_EQ(Crc32(Of("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
}

// The records of the tests below, and the same records laid out by the test builder.
const UndoRecord kInPlace{"WP{JS}.SET", 600, {{100, Of("old"), Of("new")}, {5, Of("x"), Of("y")}}};
const UndoRecord kAppend{"WP{AB}.SET", 40, {{38, Of("ab"), Of("abcdef")}, {44, {}, Of("ghi")}}};
const UndoRecord kNoWrites{"A.SET", 0, {}};

Bytes InPlaceBytes() {
    return UndoRecordBytes("WP{JS}.SET", 600, {{100, Of("old"), Of("new")}, {5, Of("x"), Of("y")}});
}
// The bytes before the first write are those it writes: no span holds them.
Bytes AppendBytes() {
    return UndoRecordBytes("WP{AB}.SET", 40, {{38, Of("ab"), Of("abcdef"), {{}}}, {44, {}, Of("ghi")}});
}
Bytes NoWritesBytes() { return UndoRecordBytes("A.SET", 0, {}); }

TEST(UndoRecordLayout, EncodesAsTheLayoutSays) {
    EXPECT_EQ(EncodeUndoRecord(kInPlace), InPlaceBytes());
    EXPECT_EQ(EncodeUndoRecord(kAppend), AppendBytes());
    EXPECT_EQ(EncodeUndoRecord(kNoWrites), NoWritesBytes());
    EXPECT_EQ(EncodeUndoRecord(UndoRecord{"ABCDEFGH.SET", 1, {}}), UndoRecordBytes("ABCDEFGH.SET", 1, {}));
}

// Spans hold the bytes before only where they differ from those written; differences closer
// than a span's head share one span.
TEST(UndoRecordLayout, SpansHoldOnlyWhatDiffers) {
    const UndoRecord record{"A.SET", 64, {{0, Of("aXcdeYghijklmnopqrstuvwxyZ"), Of("abcdefghijklmnopqrstuvwxyz")}}};
    EXPECT_EQ(
        EncodeUndoRecord(record),
        UndoRecordBytes("A.SET", 64, {{0, record.writes[0].before, record.writes[0].written, {{{1, 5}, {25, 1}}}}}));
    EXPECT_EQ(ParseUndoFile(EncodeUndoRecord(record)), std::vector<UndoRecord>{record});
    // Any spans that rebuild the bytes before are read alike.
    EXPECT_EQ(ParseUndoFile(UndoRecordBytes("A.SET", 64, {{0, record.writes[0].before, record.writes[0].written}})),
              std::vector<UndoRecord>{record});
}

// Where the bytes differ decides the spans, wherever the differences fall in the eight-byte
// steps the comparison takes: a gap of seven equal bytes joins, one of eight parts.
TEST(UndoRecordLayout, SpansFollowTheDifferencesAtEveryPlace) {
    struct Case {
        const char* name;
        std::size_t length;
        std::vector<std::size_t> differences;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    };
    std::vector<std::size_t> every(40);
    for (std::size_t i = 0; i < every.size(); ++i) every[i] = i;
    const Case cases[] = {
        {"none", 40, {}, {}},
        {"the first byte", 40, {0}, {{0, 1}}},
        {"the last byte", 40, {39}, {{39, 1}}},
        {"across a step's edge", 40, {7, 8}, {{7, 2}}},
        {"seven equal bytes between", 40, {3, 11}, {{3, 9}}},
        {"eight equal bytes between", 40, {3, 12}, {{3, 1}, {12, 1}}},
        {"a chain of near ones, then one apart", 40, {5, 13, 21, 30}, {{5, 17}, {30, 1}}},
        {"every byte", 40, every, {{0, 40}}},
        {"shorter than a step", 5, {4}, {{4, 1}}},
        {"far apart in a long write", 241, {2, 120, 240}, {{2, 1}, {120, 1}, {240, 1}}},
    };
    for (const Case& c : cases) {
        Bytes written(c.length);
        for (std::size_t i = 0; i < c.length; ++i) written[i] = static_cast<std::uint8_t>('a' + i % 26);
        Bytes before = written;
        for (std::size_t i : c.differences) before[i] = static_cast<std::uint8_t>(before[i] ^ 0x20);
        const UndoRecord record{"A.SET", 300, {{10, before, written}}};
        EXPECT_EQ(EncodeUndoRecord(record), UndoRecordBytes("A.SET", 300, {{10, before, written, c.spans}})) << c.name;
        EXPECT_EQ(ParseUndoFile(EncodeUndoRecord(record)), std::vector<UndoRecord>{record}) << c.name;
    }
}

TEST(UndoRecordLayout, ParsesEveryWholeRecordInOrder) {
    EXPECT_EQ(ParseUndoFile(Joined({InPlaceBytes(), NoWritesBytes(), AppendBytes()})),
              (std::vector<UndoRecord>{kInPlace, kNoWrites, kAppend}));
    EXPECT_EQ(ParseUndoFile(Bytes{}), std::vector<UndoRecord>{});
}

// A record cut short by a killed run is ignored; the ones before it stand.
TEST(UndoRecordLayout, RecordCutAtEveryByteIsIgnored) {
    Bytes first = InPlaceBytes();
    Bytes file = Joined({first, AppendBytes()});
    for (std::size_t size = 0; size < file.size(); ++size) {
        Bytes piece(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
        std::vector<UndoRecord> want;
        if (size >= first.size()) want.push_back(kInPlace);
        EXPECT_EQ(ParseUndoFile(piece), want) << "cut after " << size << " bytes";
    }
}

// A record with any byte changed fails its checksum (or its mark, or its length): it and
// everything after it are ignored.
TEST(UndoRecordLayout, DamagedRecordEndsTheFile) {
    Bytes first = InPlaceBytes();
    Bytes second = AppendBytes();
    for (std::size_t i = 0; i < second.size(); ++i) {
        Bytes damaged = second;
        damaged[i] ^= 0x40;
        EXPECT_EQ(ParseUndoFile(Joined({first, damaged, NoWritesBytes()})), std::vector<UndoRecord>{kInPlace})
            << "byte " << i << " changed";
    }
}

// Bodies whose checksum is right but whose contents do not add up.
TEST(UndoRecordLayout, BodyThatDoesNotAddUpEndsTheFile) {
    auto withBody = testing::UndoRecordAround;
    auto body = [](const std::string& name, std::uint32_t count, const Bytes& writes) {
        testing::Image image;
        image.putText(0, name).put8(12, 0).put32(13, 10).put32(17, count).putBytes(21, writes);
        image.bytes.resize(std::max<std::size_t>(image.bytes.size(), 21));
        return image.bytes;
    };
    // position 2, one byte before, one written ("b"), one span at 0 of one byte ("a")
    testing::Image oneWrite;
    oneWrite.put32(0, 2).put32(4, 1).put32(8, 1).putText(12, "b").put32(13, 1).put32(17, 0).put32(21, 1).putText(25,
                                                                                                                 "a");
    testing::Image beforeLonger;
    beforeLonger.put32(0, 2).put32(4, 2).put32(8, 1).putText(12, "b").put32(13, 0);
    testing::Image spanPastBefore;
    spanPastBefore.put32(0, 2).put32(4, 1).put32(8, 2).putText(12, "bc").put32(14, 1).put32(18, 1).put32(22, 1).putText(
        26, "a");
    testing::Image spansOverlap;
    spansOverlap.put32(0, 2).put32(4, 2).put32(8, 2).putText(12, "bc").put32(14, 2);
    spansOverlap.put32(18, 0).put32(22, 2).putText(26, "xy").put32(28, 1).put32(32, 1).putText(36, "z");
    testing::Image emptySpan;
    emptySpan.put32(0, 2).put32(4, 1).put32(8, 1).putText(12, "b").put32(13, 1).put32(17, 0).put32(21, 0);
    struct Case {
        const char* name;
        Bytes body;
    };
    const Case cases[] = {
        {"short body", Bytes(20, 0)},
        {"empty name", body("", 0, {})},
        {"name without NUL",
         [&] {
             Bytes b = body("ABCDEFGH.SET", 0, {});
             b[12] = 'X';
             return b;
         }()},
        {"more writes than the body holds", body("A.SET", 2, oneWrite.bytes)},
        {"bytes left over",
         [&] {
             Bytes b = body("A.SET", 1, oneWrite.bytes);
             b.push_back(0);
             return b;
         }()},
        {"more bytes before than written", body("A.SET", 1, beforeLonger.bytes)},
        {"span past the bytes before", body("A.SET", 1, spanPastBefore.bytes)},
        {"spans that overlap", body("A.SET", 1, spansOverlap.bytes)},
        {"empty span", body("A.SET", 1, emptySpan.bytes)},
    };
    Bytes good = withBody(body("A.SET", 1, oneWrite.bytes));
    ASSERT_EQ(ParseUndoFile(good).size(), 1u);
    for (const Case& c : cases)
        EXPECT_EQ(ParseUndoFile(Joined({InPlaceBytes(), withBody(c.body)})), std::vector<UndoRecord>{kInPlace})
            << c.name;
}

// No record describes more than a setup file can be: a size before or a write that reaches
// past the largest setup file ends the file like a damaged record, right at the bound.
TEST(UndoRecordLayout, RecordPastTheLargestSetupFileEndsTheFile) {
    constexpr auto kMost = static_cast<std::uint32_t>(kMaxSetupFileSize);
    struct Case {
        const char* name;
        Bytes record;
        bool kept;
    };
    const Case cases[] = {
        {"size before at the bound", UndoRecordBytes("A.SET", kMost, {}), true},
        {"size before past it", UndoRecordBytes("A.SET", kMost + 1, {}), false},
        {"size before of 4,294,967,295", UndoRecordBytes("A.SET", 0xFFFFFFFFu, {}), false},
        {"write ending at the bound", UndoRecordBytes("A.SET", 4, {{kMost - 3, {}, Of("abc")}}), true},
        {"write ending past it", UndoRecordBytes("A.SET", 4, {{kMost - 2, {}, Of("abc")}}), false},
        {"write at 4,294,967,280", UndoRecordBytes("A.SET", 4, {{0xFFFFFFF0u, {}, Of("abc")}}), false},
        {"write past it after one inside", UndoRecordBytes("A.SET", 4, {{0, Of("ab"), Of("ab")}, {kMost, {}, Of("c")}}),
         false},
    };
    for (const Case& c : cases) {
        const std::vector<UndoRecord> records = ParseUndoFile(Joined({InPlaceBytes(), c.record, NoWritesBytes()}));
        ASSERT_FALSE(records.empty()) << c.name;
        EXPECT_EQ(records.front(), kInPlace) << c.name;
        EXPECT_EQ(records.size(), c.kept ? 3u : 1u) << c.name;
    }
}

// Bytes of an undo file that is not held in memory: a file of `size` bytes, `content` first
// and zeros after it (a sparse file), that notes every read asked of it.
struct ClaimedFile {
    Bytes content;
    std::uint64_t size = 0;
    std::uint64_t failPast = UINT64_MAX;  // a read that reaches past this fails
    std::uint64_t asked = 0;              // bytes asked for, all reads together
    std::uint64_t largest = 0;            // the largest read
    UndoFileBytes Reader() {
        return [this](std::uint64_t position, std::span<std::uint8_t> out) -> std::ptrdiff_t {
            asked += out.size();
            largest = std::max<std::uint64_t>(largest, out.size());
            if (position + out.size() > failPast) return -1;
            const std::uint64_t n = position >= size ? 0 : std::min<std::uint64_t>(out.size(), size - position);
            for (std::uint64_t i = 0; i < n; ++i)
                out[i] = position + i < content.size() ? content[static_cast<std::size_t>(position + i)] : 0;
            return static_cast<std::ptrdiff_t>(n);
        };
    }
};

// The file is read one record at a time: what it claims is never asked for whole, and a read
// that fails is told apart from the end of the file.
TEST(UndoFileReader, ReadsNoMoreThanOneRecordAtATime) {
    constexpr std::uint64_t kGiB = 1024 * 1024 * 1024;
    const Bytes first = InPlaceBytes();
    const Bytes claimsAll = Joined({Of("UND1"), Bytes{0xFF, 0xFF, 0xFF, 0xFF}});
    {
        ClaimedFile sparse{{}, 2 * kGiB};
        const UndoFileRead read = ReadUndoFile(sparse.Reader());
        EXPECT_TRUE(read.records.empty());
        EXPECT_FALSE(read.failed);
        EXPECT_EQ(sparse.asked, kUndoHeadSize);
    }
    {
        ClaimedFile huge{Joined({first, claimsAll}), 4 * kGiB};
        const UndoFileRead read = ReadUndoFile(huge.Reader());
        EXPECT_EQ(read.records, std::vector<UndoRecord>{kInPlace});
        EXPECT_FALSE(read.failed);
        EXPECT_EQ(huge.asked, first.size() + kUndoHeadSize) << "the claimed body is never read";
    }
    {
        // A body longer than the bound is not read even where the file holds it.
        Bytes overBound = Joined({Of("UND1"), Bytes(4, 0)});
        const auto length = static_cast<std::uint32_t>(kMaxUndoBodySize + 1);
        for (std::size_t i = 0; i < 4; ++i) overBound[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
        ClaimedFile file{overBound, 4 * kGiB};
        EXPECT_TRUE(ReadUndoFile(file.Reader()).records.empty());
        EXPECT_EQ(file.largest, kUndoHeadSize);
    }
    {
        const Bytes two = Joined({first, NoWritesBytes()});
        ClaimedFile cut{two, two.size(), first.size() + 10};
        const UndoFileRead read = ReadUndoFile(cut.Reader());
        EXPECT_EQ(read.records, std::vector<UndoRecord>{kInPlace});
        EXPECT_TRUE(read.failed);
    }
    {
        const Bytes two = Joined({first, AppendBytes()});
        ClaimedFile file{two, two.size()};
        EXPECT_EQ(ReadUndoFile(file.Reader(), 1).records, std::vector<UndoRecord>{kInPlace});
        EXPECT_EQ(file.asked, first.size()) << "nothing past the records asked for";
    }
}

TEST(UndoRecordLayout, OtherBytesAreNoRecord) {
    EXPECT_EQ(ParseUndoFile(Of("UND2")), std::vector<UndoRecord>{});
    Bytes other = InPlaceBytes();
    other[3] = '2';
    EXPECT_EQ(ParseUndoFile(other), std::vector<UndoRecord>{});
}

// The bytes before each write are those it meets, earlier writes of the list included, and
// fewer than written where a write reaches past the end.
TEST(RecordWrites, TakesTheBytesEachWriteMeets) {
    Bytes image = Of("0123456789");
    Bytes first = Of("AB");
    Bytes second = Of("xyz");
    Bytes append = Of("TAIL");
    Bytes gap = Of("G");
    const PlannedWrite writes[] = {{2, first}, {3, second}, {8, append}, {14, gap}};
    UndoRecord record = RecordWrites("WP{JS}.SET", image, writes);
    EXPECT_EQ(record,
              (UndoRecord{
                  "WP{JS}.SET",
                  10,
                  {{2, Of("23"), Of("AB")}, {3, Of("B45"), Of("xyz")}, {8, Of("89"), Of("TAIL")}, {14, {}, Of("G")}}}));
    EXPECT_EQ(SizeAfter(record), 15u);
    EXPECT_EQ(SizeAfter(UndoRecord{"A.SET", 7, {{1, Of("a"), Of("b")}}}), 7u);
}

// The record appended straight from the image is the record taken, then encoded.
TEST(RecordWrites, AppendedRecordIsTheEncodedOne) {
    Bytes image = Of("0123456789");
    Bytes first = Of("AB"), second = Of("xyz"), append = Of("TAIL"), gap = Of("G"), over = Of("0123456789ABCDEFGH");
    const PlannedWrite writes[] = {{2, first}, {3, second}, {8, append}, {14, gap}, {0, over}};
    for (std::size_t count = 0; count <= std::size(writes); ++count) {
        const std::span<const PlannedWrite> some(writes, count);
        Bytes appended = Of("before");
        AppendUndoRecord(appended, "WP{JS}.SET", image, some);
        EXPECT_EQ(appended, Joined({Of("before"), EncodeUndoRecord(RecordWrites("WP{JS}.SET", image, some))})) << count;
    }
}

}  // namespace
}  // namespace usrdef::format
