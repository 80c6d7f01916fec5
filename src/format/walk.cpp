// The prefix walk, with a guard against chains that loop or leave the file.
#include "format/walk.h"

#include <algorithm>
#include <array>
#include <set>

namespace usrdef::format {

namespace {

// The block headers a walk has read, to tell a chain that loops.  The first few are kept in
// place and the rest in a set: a file's walk costs no allocation, and a long chain no search
// through all of it.
class VisitedHeaders {
public:
    // False when the header at position was read before.
    bool insert(std::uint32_t position) {
        const auto kept = first_.begin() + static_cast<std::ptrdiff_t>(kept_);
        // This search comes before the room test because positions kept here never move to the
        // set: once the array is full, a repeat of one of them would otherwise enter the set as
        // new.
        if (std::find(first_.begin(), kept, position) != kept) return false;
        if (kept_ < first_.size()) {
            first_[kept_++] = position;
            return true;
        }
        return more_.insert(position).second;
    }

private:
    static constexpr std::size_t kInPlace = 16;
    std::array<std::uint32_t, kInPlace> first_{};
    std::size_t kept_ = 0;
    std::set<std::uint32_t> more_;
};

}  // namespace

WalkResult ScanPrefix(std::span<const std::uint8_t> file, const PrefixVisitor& visitor, WalkOptions options) {
    WalkResult result;
    VisitedHeaders visited;
    // Returns a copy of result as filled so far, so a damaged walk still tells the last header it
    // read.
    auto damaged = [&result](const char* why) {
        result.end = WalkEnd::Damaged;
        result.damage = why;
        return result;
    };

    const ByteView bytes(file);
    std::uint32_t headerPosition = kFirstHeaderPosition;
    for (;;) {
        // A link may point backwards; only a repeated position is refused. As each header must
        // also lie inside the file, the walk cannot go on forever.
        if (!visited.insert(headerPosition)) return damaged("the index chain loops");
        if (headerPosition >= file.size())
            return damaged(headerPosition == kFirstHeaderPosition ? "the file ends before its first index block"
                                                                  : "the index chain points past the end of the file");
        const auto headerBytes = bytes.fixed<kSpecialHeaderSize>(headerPosition);
        if (!headerBytes) return damaged("an index block header is cut off by the end of the file");

        const SpecialHeader header = DecodeSpecialHeader(*headerBytes);
        // Set before the visit, so that it names this block even when the visitor stops here or
        // the block proves damaged.
        result.PosOfLastHeader = headerPosition;
        if (visitor.header && visitor.header(header, headerPosition) == Visit::Stop) {
            result.end = WalkEnd::Stopped;
            return result;
        }
        if (header.Indexes == 0) return damaged("an index block has no slots");

        // Slot 0 is the header itself, which Indexes counts: with Indexes 4, slots 1 to 3 are
        // descriptors, and with 1 the block is whole but has none.
        for (std::uint32_t slot = 1; slot < header.Indexes; ++slot) {
            // Summed in 64 bits, since a header position near the top of the 32-bit range would
            // wrap to a position inside the file.
            const std::uint64_t position = std::uint64_t{headerPosition} + std::uint64_t{slot} * kDescriptorSize;
            const auto descriptorBytes = bytes.fixed<kDescriptorSize>(position);
            if (!descriptorBytes) return damaged("an index block runs past the end of the file");
            const auto at = static_cast<std::uint32_t>(position);
            const PacketDescriptor descriptor = DecodePacketDescriptor(*descriptorBytes);
            if (visitor.descriptor && visitor.descriptor(descriptor, at, headerPosition) == Visit::Stop) {
                result.end = WalkEnd::Stopped;
                return result;
            }
        }

        // Tested after the slots, so the descriptors of a type 0 block are still visited.
        if (options.stopAfterTypeZeroBlock && header.PacketType == 0) return result;
        if (header.NextHeader == 0) return result;
        headerPosition = header.NextHeader;
    }
}

const char* DefaultPrinterDamage(const PacketDescriptor& descriptor, std::size_t fileSize) {
    if (descriptor.Length < kDefaultPrinterSize) return "a Default Printer packet is too short";
    // Only the record's own size must fit; a larger Length that runs past the end is no damage.
    if (!Fits(descriptor.Offset, kDefaultPrinterSize, fileSize))
        return "a Default Printer packet runs past the end of the file";
    return nullptr;
}

const char* SelectedPrintersDamage(const PacketDescriptor& descriptor, std::size_t fileSize) {
    std::uint64_t entries = EntryCount(descriptor);
    // A packet without entries passes whatever its Offset, as nothing is read there.
    if (entries != 0 && !Fits(descriptor.Offset, entries * kPrinterEntrySize, fileSize))
        return "a Selected Printers packet runs past the end of the file";
    return nullptr;
}

}  // namespace usrdef::format

namespace usrdef::format {

bool PrefixMap::overlapsIndex(std::uint64_t start, std::uint64_t length) const {
    // Without this test an empty range strictly inside a block would count as overlapping it.
    if (length == 0) return false;
    // Ranges that only touch are apart: for a block [100, 150), a packet at 150 fails start < to.
    for (const auto& [from, to] : index)
        if (start < to && from < start + length) return true;
    return false;
}

PrefixMap MapPrefix(std::span<const std::uint8_t> file) {
    PrefixMap map;
    // Room for the blocks and slots of most files, so that the lists seldom grow.
    map.index.reserve(8);
    map.descriptors.reserve(32);
    map.index.emplace_back(0, kFileHeaderSize);
    PrefixVisitor visitor;
    visitor.header = [&map](const SpecialHeader& header, std::uint32_t position) {
        // Added before the walk checks the block's slots, so in a damaged file the range may reach
        // past the end.
        map.index.emplace_back(position, position + std::uint64_t{kSpecialHeaderSize} * header.Indexes);
        return Visit::Continue;
    };
    visitor.descriptor = [&map](const PacketDescriptor& descriptor, std::uint32_t position, std::uint32_t) {
        map.descriptors.push_back({descriptor, position});
        return Visit::Continue;
    };
    // Neither visit stops the walk, so a null damage means that the whole chain was read.
    WalkResult walk = ScanPrefix(file, visitor);
    map.damage = walk.damage;
    map.PosOfLastHeader = walk.PosOfLastHeader;
    return map;
}

const char* WritablePrinterPacketDamage(const PacketDescriptor& descriptor, std::size_t fileSize,
                                        const PrefixMap& map) {
    // Any other type is checked as a Default Printer, so the caller picks out the two printer
    // types first, as ChangeDamage does.
    const bool selected = descriptor.PacketType == packet::kSelectedPrinters;
    if (const char* damage =
            selected ? SelectedPrintersDamage(descriptor, fileSize) : DefaultPrinterDamage(descriptor, fileSize))
        return damage;
    std::uint64_t length = selected ? std::uint64_t{EntryCount(descriptor)} * kPrinterEntrySize : kDefaultPrinterSize;
    // The map must come from an undamaged walk, or blocks that were not reached are missing from
    // this test.
    if (map.overlapsIndex(descriptor.Offset, length)) return "a printer packet overlaps the index of the file";
    return nullptr;
}

}  // namespace usrdef::format
