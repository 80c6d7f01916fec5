/*
 * Exercises ScanPrefix, which follows a chain of index blocks through a setup file image, and the
 * two checks that decide whether a packet's bytes fit in the file. Most walk tests build an image
 * and pass it to Walk, whose callbacks write headers and slots into one shared list, so the tests
 * can compare visiting order as well as the final result. The walk judges only the chain and its
 * slots; whether a slot's packet lies inside the file is left to DefaultPrinterDamage and
 * SelectedPrintersDamage, tested last.
 */
#include "format/walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/setup_bytes.h"

namespace usrdef::format {
namespace {

using testing::Image;

// What a walk saw, as text: "H@pos" for a block header, "D@pos:type/len/off<hdr" for a slot.
struct Trace {
    // Headers and slots share this one list, so an entry's place in it shows when it was visited
    // relative to the others.
    std::vector<std::string> seen;
    WalkResult result;
};

Trace Walk(const Image& image, WalkOptions options = {}) {
    Trace trace;
    PrefixVisitor visitor;
    visitor.header = [&](const SpecialHeader& header, std::uint32_t position) {
        trace.seen.push_back("H@" + std::to_string(position) + ":" + std::to_string(header.Indexes));
        return Visit::Continue;
    };
    // Numbers are printed in decimal: the slot at 26 with type 0x54, length 241 and offset 100, in
    // the block at 16, becomes "D@26:84/241/100<16".
    visitor.descriptor = [&](const PacketDescriptor& d, std::uint32_t position, std::uint32_t header) {
        trace.seen.push_back("D@" + std::to_string(position) + ":" + std::to_string(d.PacketType) + "/" +
                             std::to_string(d.Length) + "/" + std::to_string(d.Offset) + "<" + std::to_string(header));
        // Reading the packet must not disturb the reading of the next slot.
        if (d.PacketType == packet::kDefaultPrinter && d.Offset + kDefaultPrinterSize <= image.bytes.size())
            (void)format::ByteView(image.bytes).record<DefaultPrinter>(d.Offset).value().Name();
        return Visit::Continue;
    };
    trace.result = ScanPrefix(image.bytes, visitor, options);
    return trace;
}

// Two blocks: the first of five slots, two of them unused, linked to a second block that does
// not follow it directly.
Image TwoBlocks() {
    Image image;
    image.fileHeader();
    // The count of 5 includes the header itself. At 10 bytes each, the block covers 16 to 65 and
    // leaves four descriptor slots, at 26, 36, 46 and 56.
    image.block(16, 0xFFFB, 5, 300);
    image.slot(26, 0x54, 241, 100);
    image.slot(36, 0, 0, 0);
    image.slot(46, 0x5C, 500, 400);
    image.slot(56, 0, 0, 0);
    image.putBytes(100, testing::DefaultPrinterBytes({.name = "LASER"}));
    image.block(300, 0x0002, 2, 0);
    image.slot(310, 0xFFFF, 241, 1000);
    // This byte makes the image 1001 bytes long, which the damage cases rely on: a next position
    // of 1001 is the first one outside the file.
    image.put8(1000, 0);
    return image;
}

TEST(ScanPrefix, FollowsTheChainAndReadsEverySlotOfEachBlock) {
    Trace trace = Walk(TwoBlocks());
    EXPECT_EQ(trace.result.end, WalkEnd::ChainEnd);
    EXPECT_EQ(trace.result.PosOfLastHeader, 300u);
    std::vector<std::string> want = {
        "H@16:5",  "D@26:84/241/100<16",       "D@36:0/0/0<16", "D@46:92/500/400<16", "D@56:0/0/0<16",
        "H@300:2", "D@310:65535/241/1000<300",
    };
    EXPECT_EQ(trace.seen, want);
}

// The header takes the only slot, so a count of 1 is valid and yields no descriptor, unlike a
// count of 0, which is damage.
TEST(ScanPrefix, ABlockOfOneSlotHasNoDescriptors) {
    Image image;
    image.fileHeader().block(16, 0, 1, 0);
    Trace trace = Walk(image);
    EXPECT_EQ(trace.result.end, WalkEnd::ChainEnd);
    EXPECT_EQ(trace.seen, std::vector<std::string>{"H@16:1"});
}

TEST(ScanPrefix, AVisitCanEndTheWalk) {
    int descriptors = 0;
    PrefixVisitor visitor;
    // The header callback stays unset, so the walk must cope with a visitor that handles
    // descriptors only.
    visitor.descriptor = [&](const PacketDescriptor& d, std::uint32_t, std::uint32_t) {
        ++descriptors;
        return d.PacketType == 0x5C ? Visit::Stop : Visit::Continue;
    };
    WalkResult result = ScanPrefix(TwoBlocks().bytes, visitor);
    EXPECT_EQ(result.end, WalkEnd::Stopped);
    // The unused slot at 36 is visited too, so 0x5C at 46 is the third descriptor. The stop comes
    // before the slot at 56 and the second block, which leaves 16 as the last header position.
    EXPECT_EQ(descriptors, 3);
    EXPECT_EQ(result.PosOfLastHeader, 16u);
}

TEST(ScanPrefix, TheReportStopsAfterABlockOfTypeZero) {
    Image image = TwoBlocks();
    image.put16(16, 0);  // the first block's type; its NextHeader still points on
    Trace trace = Walk(image, {.stopAfterTypeZeroBlock = true});
    EXPECT_EQ(trace.result.end, WalkEnd::ChainEnd);
    // The type-zero block is still visited whole, one header and four slots, and the walk ends as
    // a normal chain end. Without the option the second block adds its header and one slot, making
    // 7.
    EXPECT_EQ(trace.seen.size(), 5u);
    EXPECT_EQ(Walk(image).seen.size(), 7u);
}

TEST(ScanPrefix, ReportsEachKindOfDamageAfterVisitingWhatItCouldRead) {
    struct Case {
        const char* name;
        Image image;
        std::size_t seen;  // entries visited before the damage
        std::string damage;
    };
    auto cut = [](Image image, std::size_t size) {
        image.bytes.resize(size);
        return image;
    };
    auto with = [](Image image, auto change) {
        change(image);
        return image;
    };
    // The counts pin how far a walk gets before it reports damage. Cut at 60 bytes, the first
    // block still yields its header and the slots at 26, 36 and 46, but the slot at 56 would need
    // bytes up to 65, hence 4. With Indexes 0 the header is visited before its count is rejected,
    // hence 1.
    std::vector<Case> cases = {
        {"no block at all", cut(TwoBlocks(), 16), 0, "the file ends before its first index block"},
        {"header cut off", cut(TwoBlocks(), 20), 0, "an index block header is cut off by the end of the file"},
        {"Indexes 0", with(TwoBlocks(), [](Image& i) { i.put16(18, 0); }), 1, "an index block has no slots"},
        {"slots past the end", cut(TwoBlocks(), 60), 4, "an index block runs past the end of the file"},
        {"next at the end", with(TwoBlocks(), [](Image& i) { i.put32(22, 1001); }), 5,
         "the index chain points past the end of the file"},
        {"next past the end", with(TwoBlocks(), [](Image& i) { i.put32(22, 0x7FFFFFFF); }), 5,
         "the index chain points past the end of the file"},
        {"loop to itself", with(TwoBlocks(), [](Image& i) { i.put32(22, 16); }), 5, "the index chain loops"},
        {"loop back", with(TwoBlocks(), [](Image& i) { i.put32(306, 16); }), 7, "the index chain loops"},
    };
    for (const Case& c : cases) {
        Trace trace = Walk(c.image);
        EXPECT_EQ(trace.result.end, WalkEnd::Damaged) << c.name;
        EXPECT_EQ(trace.seen.size(), c.seen) << c.name;
        // The damage text is null when the walk found none, and a std::string must not be built
        // from a null pointer, so null is compared as empty text.
        EXPECT_EQ(trace.result.damage ? std::string(trace.result.damage) : "", c.damage) << c.name;
    }
}

TEST(ScanPrefix, ALongChainIsWalkedWholeAndALoopAnywhereInItIsSeen) {
    // A chain of 40 blocks of one slot each; the last one ends it or points back to block `back`
    // (the walk keeps the first blocks it read apart from the rest).
    constexpr std::uint32_t kBlocks = 40;
    // A block of one slot is just its 10-byte header, so the blocks lie back to back: block 0 at
    // 16, block 1 at 26, block 39 at 406.
    const auto at = [](std::uint32_t block) { return 16 + 10 * block; };
    const struct {
        std::uint32_t back;  // kBlocks: no loop
        WalkEnd end;
    } cases[] = {{kBlocks, WalkEnd::ChainEnd}, {0, WalkEnd::Damaged},  {15, WalkEnd::Damaged},
                 {16, WalkEnd::Damaged},       {30, WalkEnd::Damaged}, {kBlocks - 1, WalkEnd::Damaged}};
    for (const auto& c : cases) {
        Image image;
        image.fileHeader();
        for (std::uint32_t block = 0; block < kBlocks; ++block) {
            // Each block but the last links to its successor. The last links to block `back`, or
            // holds 0, which ends the chain, when `back` equals kBlocks. A `back` of 39 makes the
            // last block point to itself.
            const std::uint32_t next = block + 1 < kBlocks ? at(block + 1) : c.back < kBlocks ? at(c.back) : 0;
            image.block(at(block), 0xFFFB, 1, next);
        }
        const Trace trace = Walk(image);
        EXPECT_EQ(trace.result.end, c.end) << c.back;
        // A loop is noticed before the repeated block is visited again, so looping and ending
        // chains alike show 40 headers and stop at the last block.
        EXPECT_EQ(trace.seen.size(), kBlocks) << c.back;
        EXPECT_EQ(trace.result.PosOfLastHeader, at(kBlocks - 1)) << c.back;
        EXPECT_EQ(trace.result.damage ? std::string(trace.result.damage) : "",
                  c.end == WalkEnd::Damaged ? "the index chain loops" : "")
            << c.back;
    }
}

TEST(ScanPrefix, EndsOnEveryCutOfAWholeFile) {
    Image whole = TwoBlocks();
    for (std::size_t size = 0; size < whole.bytes.size(); ++size) {
        Image piece = whole;
        piece.bytes.resize(size);
        // From 320 bytes on the walk succeeds even though the slot at 310 names a packet at 1000,
        // beyond the cut: a packet's offset plays no part in the walk's result.
        Trace trace = Walk(piece);
        // The chain's last byte is at 319; any shorter piece cannot be walked whole.
        EXPECT_EQ(trace.result.end == WalkEnd::Damaged, size < 320) << size;
    }
}

TEST(PacketChecks, DefaultPrinterNeedsItsWholeRecordInsideTheFile) {
    struct Case {
        std::uint32_t length, offset;
        std::size_t fileSize;
        bool damaged;
    };
    // Only the 241 bytes of the record must fit, whatever longer length is claimed: 100 + 241 =
    // 341 just fits, and offset 101 is one byte too far. A length of 240 is damage even with room
    // to spare. Offset 0xFFFFFFFF plus 241 would wrap to 240 in 32 bits and seem to fit, so the
    // check must not wrap.
    Case cases[] = {
        {241, 100, 341, false}, {300, 100, 341, false},       {240, 100, 400, true},
        {241, 101, 341, true},  {241, 0xFFFFFFFF, 341, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DefaultPrinterDamage({0x54, c.length, c.offset}, c.fileSize) != nullptr, c.damaged)
            << c.length << "@" << c.offset;
}

TEST(PacketChecks, SelectedPrintersNeedTheirWholeEntriesInsideTheFile) {
    // Length 500 holds two entries: 474 bytes must fit, the 26 left over need not.
    EXPECT_EQ(EntryCount({0x5C, 500, 0}), 2u);
    // Two entries of 237 bytes from offset 100 end at 574, so that file size is the smallest
    // accepted and 573 is refused.
    EXPECT_EQ(SelectedPrintersDamage({0x5C, 500, 100}, 574), nullptr);
    EXPECT_NE(SelectedPrintersDamage({0x5C, 500, 100}, 573), nullptr);
    // Fewer than 237 bytes hold no entry, wherever they claim to be.
    EXPECT_EQ(SelectedPrintersDamage({0x5C, 236, 0xFFFFFF00}, 100), nullptr);
    // One byte more makes a whole entry, and from then on the offset counts.
    EXPECT_NE(SelectedPrintersDamage({0x5C, 237, 0xFFFFFF00}, 100), nullptr);
}

}  // namespace
}  // namespace usrdef::format
