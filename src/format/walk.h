// The walk over a setup file's chain of index blocks that every operation performs, and the
// checks that tell a damaged file from a whole one.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "format/records.h"

namespace usrdef::format {

enum class Visit { Continue, Stop };

// What the caller does at each block header and each descriptor.  The walk reads from the
// whole file held in memory, so a visit may look at packet data anywhere without disturbing
// the reading of the next descriptor.
struct PrefixVisitor {
    // A block header, read at position.
    std::function<Visit(const SpecialHeader&, std::uint32_t position)> header;
    // A descriptor, read at position, in the block whose header is at headerPosition.
    std::function<Visit(const PacketDescriptor&, std::uint32_t position, std::uint32_t headerPosition)> descriptor;
};

enum class WalkEnd {
    ChainEnd,  // a NextHeader of 0 (or, for the report, a block of type 0) ended the chain
    Stopped,   // a visit ended the walk
    Damaged,   // the chain cannot be walked whole; damage says why
};

struct WalkResult {
    WalkEnd end = WalkEnd::ChainEnd;
    const char* damage = nullptr;       // what is wrong, when Damaged
    std::uint32_t PosOfLastHeader = 0;  // the block header most recently read
};

struct WalkOptions {
    // The report ends a file after a block whose PacketType is 0.
    bool stopAfterTypeZeroBlock = false;
};

// Walks the chain from the first block header: for each block its header, then its
// Indexes - 1 descriptors, then the block at NextHeader until it is 0.  Everything read up to
// a damage is visited before the walk reports it.
WalkResult ScanPrefix(std::span<const std::uint8_t> file, const PrefixVisitor& visitor, WalkOptions options = {});

// Why the Default Printer packet of this descriptor cannot be read as a record, or null.
const char* DefaultPrinterDamage(const PacketDescriptor& descriptor, std::size_t fileSize);
// Why the Selected Printers packet of this descriptor cannot be read whole, or null.
const char* SelectedPrintersDamage(const PacketDescriptor& descriptor, std::size_t fileSize);

}  // namespace usrdef::format

namespace usrdef::format {

// A descriptor with the position at which it was read.
struct DescriptorAt {
    PacketDescriptor descriptor;
    std::uint32_t position;
};

// The whole prefix of a file, read by one walk, for the operations that check the file
// before they write or report anything.
struct PrefixMap {
    const char* damage = nullptr;           // why the chain cannot be walked whole, or null
    std::vector<DescriptorAt> descriptors;  // every descriptor of the chain, in walk order
    std::uint32_t PosOfLastHeader = 0;      // the header of the last block
    // The file header and every index block: no packet may be written over them.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> index;  // [start, end)

    // True when bytes [start, start + length) overlap the file header or an index block.
    bool overlapsIndex(std::uint64_t start, std::uint64_t length) const;
};

PrefixMap MapPrefix(std::span<const std::uint8_t> file);

// Why a Default Printer or Selected Printers packet cannot be written safely, or null: its
// records must lie inside the file and clear of the file header and the index blocks.
const char* WritablePrinterPacketDamage(const PacketDescriptor& descriptor, std::size_t fileSize, const PrefixMap& map);

}  // namespace usrdef::format
