// The fuzz targets' own reading of the index chain and the damage rules.
#include "fuzz_support.h"

#include <algorithm>
#include <set>

namespace usrdef::fuzz {

// Follows the next offsets from the block at 16 and keeps what was read before a stop, so callers
// can still judge the descriptors of a damaged chain.
Chain WalkChain(std::span<const std::uint8_t> file, bool stopAfterTypeZeroBlock) {
    Chain chain;
    chain.index.emplace_back(0, 16);
    std::set<std::uint32_t> seen;
    std::uint32_t at = 16;
    for (;;) {
        // A position met twice means a loop, which would otherwise never end; the fit test must
        // come before the header is read.
        if (!seen.insert(at).second || !Fits(at, 10, file.size())) {
            chain.damaged = true;
            return chain;
        }
        Header h{at, U16(file, at), U16(file, at + 2), U16(file, at + 4), U32(file, at + 6)};
        chain.headers.push_back(h);
        chain.events.push_back({true, chain.headers.size() - 1});
        // Recorded before the slots are checked, so the range may reach past the file. A block at
        // 16 with 3 indexes covers [16, 46).
        chain.index.emplace_back(at, at + 10ull * h.indexes);
        if (h.indexes == 0) {
            chain.damaged = true;
            return chain;
        }
        // Slot 0 is the header. The 64-bit position cannot wrap when a block lies near the 32-bit
        // limit.
        for (std::uint64_t slot = 1; slot < h.indexes; ++slot) {
            std::uint64_t p = at + 10 * slot;
            if (!Fits(p, 10, file.size())) {
                chain.damaged = true;
                return chain;
            }
            Descriptor d{static_cast<std::uint32_t>(p), at, U16(file, p), U32(file, p + 2), U32(file, p + 6)};
            chain.descriptors.push_back(d);
            chain.events.push_back({false, chain.descriptors.size() - 1});
        }
        // Both endings leave the chain undamaged, and the next offset of a type-0 block is then
        // not followed.
        if ((stopAfterTypeZeroBlock && h.type == 0) || h.next == 0) return chain;
        at = h.next;
    }
}

// The result points into the chain, so it is valid only while the chain lives and its descriptors
// stay unchanged.
const Descriptor* FirstOfType(const Chain& chain, std::uint16_t type) {
    for (const Descriptor& d : chain.descriptors)
        if (d.type == type) return &d;
    return nullptr;
}

const Descriptor* Reclaimable(const Chain& chain, std::size_t size) {
    const Descriptor* found = nullptr;
    for (const Descriptor& d : chain.descriptors) {
        if (d.type == kSelected) break;
        // The length must match exactly, and a later match replaces an earlier one.
        if (d.type == kDeleted && d.length == kRecord && Fits(d.offset, kRecord, size)) found = &d;
    }
    return found;
}

bool CollectDamaged(const Chain& chain, std::size_t size) {
    // The walk stops at the first Default Printer packet: what lies behind it does not count.
    const Descriptor* first = FirstOfType(chain, kDefault);
    // With no such packet the search runs through the whole chain, so damage anywhere in it
    // counts.
    if (!first) return chain.damaged;
    return !RecordFits(*first, size);
}

bool RestoreDamaged(const Chain& chain, std::size_t size) {
    if (chain.damaged) return true;
    // Only whole entries are judged: Length 500 gives 2 entries, 474 bytes, and the other 26 are
    // ignored. A Length under 237 gives none and passes.
    for (const Descriptor& d : chain.descriptors)
        if (d.type == kSelected && (!EntriesFit(d, size) || chain.overlapsIndex(d.offset, EntryCount(d) * kEntry)))
            return true;
    // Only the first Default Printer is judged, and the reclaimable packet matters only when there
    // is none.
    if (const Descriptor* first = FirstOfType(chain, kDefault))
        return !RecordFits(*first, size) || chain.overlapsIndex(first->offset, kRecord);
    // Reclaimable has already tested that the record fits, which leaves the overlap.
    if (const Descriptor* reclaim = Reclaimable(chain, size)) return chain.overlapsIndex(reclaim->offset, kRecord);
    return false;
}

// Unlike a restore, this judges every Default Printer packet, since a change is applied to each of
// them.
bool ChangeDamaged(const Chain& chain, std::size_t size) {
    if (chain.damaged) return true;
    for (const Descriptor& d : chain.descriptors) {
        if (d.type == kDefault && (!RecordFits(d, size) || chain.overlapsIndex(d.offset, kRecord))) return true;
        if (d.type == kSelected && (!EntriesFit(d, size) || chain.overlapsIndex(d.offset, EntryCount(d) * kEntry)))
            return true;
    }
    return false;
}

// Selected Printers packets and overlaps with the index do not count here.
bool QueryDamaged(const Chain& chain, std::size_t size) {
    if (chain.damaged) return true;
    for (const Descriptor& d : chain.descriptors)
        if (d.type == kDefault && !RecordFits(d, size)) return true;
    return false;
}

std::vector<std::size_t> Differences(const Bytes& before, const Bytes& after) {
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < std::max(before.size(), after.size()); ++i)
        if (i >= before.size() || i >= after.size() || before[i] != after[i]) positions.push_back(i);
    return positions;
}

Bytes EarlierFile(const std::string& printerName) {
    testing::Printer printer{.name = printerName,
                             .prs = printerName + ".PRS",
                             .font = "EARLIER FONT",
                             .top = 7,
                             .flags = 1,
                             .port = 3,
                             .netPath = "SYS:/EARLIER/" + printerName,
                             .auxPath = "EARLIER AUX",
                             .date = 0x1111,
                             .time = 0x2222};
    testing::Image image;
    // Four indexes fill bytes 16 to 55, so the packets from 60 on stay clear of the index and the
    // file passes the damage rules.
    image.fileHeader().block(16, 0xFFFB, 4, 0);
    image.slot(26, kSelected, kEntry, 60).slot(36, kDefault, kRecord, 60 + kEntry).slot(46, 0, 0, 0);
    image.putBytes(60, testing::EntryBytes(printer));
    image.putBytes(60 + kEntry, testing::DefaultPrinterBytes(printer));
    return image.bytes;
}

}  // namespace usrdef::fuzz
