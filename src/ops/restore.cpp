// Restoring a saved default printer.  Both steps check the whole file before they decide
// anything, and give their edits in the order that keeps the file acceptable whichever of
// them fails: cleared marks before the new one, a record before the descriptor that points
// at it, an appended block whole before it is linked.
#include "ops/restore.h"

#include <array>
#include <set>
#include <vector>

#include "format/walk.h"

namespace usrdef::ops {

namespace {

using format::DefaultPrinter;
using format::Edit;
using format::PacketDescriptor;
namespace packet = format::packet;
namespace field = format::field;

// How much each field that agrees with the saved record weighs when no entry matches exactly.
namespace weight {
constexpr int kName = 10;
constexpr int kPrs = 8;
constexpr int kFontDesc = 4;
constexpr int kNetPath = 10;
constexpr int kAuxPath = 10;
constexpr int kFlags = 1;
constexpr int kPort = 5;
constexpr int kSerByte = 2;
constexpr int kNetFlag = 5;
constexpr int kFormNo = 1;
}  // namespace weight

// The margins a restored record gets.
constexpr std::uint16_t kRestoredMargins = 1;

// The deleted packet a restore may reuse for the Default Printer: the last one of exactly the
// record's size that is listed before any Selected Printers packet and lies inside the file.
std::optional<format::DescriptorAt> Reclaimable(const format::PrefixMap& map, std::size_t fileSize) {
    std::optional<format::DescriptorAt> found;
    for (const format::DescriptorAt& at : map.descriptors) {
        const PacketDescriptor& d = at.descriptor;
        if (d.PacketType == packet::kSelectedPrinters) break;
        if (d.PacketType == packet::kDeleted && d.Length == format::kDefaultPrinterSize &&
            format::Fits(d.Offset, d.Length, fileSize))
            found = at;
    }
    return found;
}

// The first Default Printer descriptor of the chain.
std::optional<format::DescriptorAt> FirstDefaultPrinter(const format::PrefixMap& map) {
    for (const format::DescriptorAt& at : map.descriptors)
        if (at.descriptor.PacketType == packet::kDefaultPrinter) return at;
    return std::nullopt;
}

// Why the file cannot be restored safely, or null: the chain must be walkable whole, every
// Selected Printers packet and the first Default Printer packet must lie inside the file, and
// none of the packets that a restore may write may overlap the file header or an index block.
const char* RestoreDamage(std::span<const std::uint8_t> file, const format::PrefixMap& map) {
    if (map.damage) return map.damage;
    for (const format::DescriptorAt& at : map.descriptors)
        if (at.descriptor.PacketType == packet::kSelectedPrinters)
            if (const char* damage = format::WritablePrinterPacketDamage(at.descriptor, file.size(), map))
                return damage;
    if (auto current = FirstDefaultPrinter(map))
        return format::WritablePrinterPacketDamage(current->descriptor, file.size(), map);
    // A reclaimed packet is written as a Default Printer record.
    if (auto reclaim = Reclaimable(map, file.size())) {
        PacketDescriptor asDefault = reclaim->descriptor;
        asDefault.PacketType = packet::kDefaultPrinter;
        return format::WritablePrinterPacketDamage(asDefault, file.size(), map);
    }
    return nullptr;
}

// The weighted resemblance of the entry whose bytes start at `entry` to the saved record.
int Score(std::span<const std::uint8_t> entry, const DefaultPrinter& saved) {
    auto text = [&entry](format::TextField f) { return format::FieldText(entry, f); };
    int score = 0;
    if (text(field::Name) == saved.Name()) score += weight::kName;
    if (text(field::PRS) == saved.PRS()) score += weight::kPrs;
    if (text(field::FontDesc) == saved.FontDesc()) score += weight::kFontDesc;
    if (text(field::NetPATH) == saved.NetPATH()) score += weight::kNetPath;
    if (text(field::AuxPATH) == saved.AuxPATH()) score += weight::kAuxPath;
    if (entry[field::Flags] == saved.Flags()) score += weight::kFlags;
    if (entry[field::Port] == saved.Port()) score += weight::kPort;
    if (entry[field::SerByte] == saved.SerByte()) score += weight::kSerByte;
    if (entry[field::NetFlag] == saved.NetFlag()) score += weight::kNetFlag;
    if (entry[field::FormNo] == saved.FormNo()) score += weight::kFormNo;
    return score;
}

// True when the entry has the saved record's name, .PRS file and queue.
bool IsExactMatch(std::span<const std::uint8_t> entry, const DefaultPrinter& saved) {
    return format::FieldText(entry, field::Name) == saved.Name() &&
           format::FieldText(entry, field::PRS) == saved.PRS() &&
           format::FieldText(entry, field::NetPATH) == saved.NetPATH();
}

template <std::size_t Size>
std::vector<std::uint8_t> BytesOf(const std::array<std::uint8_t, Size>& raw) {
    return {raw.begin(), raw.end()};
}

// The match on a file already checked.  The marks are changed in the image as the passes go;
// at the end every entry the passes cleared or marked is written back whole, once, also one
// that ends with the mark it had (cleared, then chosen): the write is the restore's all the
// same, and the undo file and the back-out account for it.  Entries never overlap the index,
// so the index stays as the file has it.
Matched MatchIn(std::vector<std::uint8_t>& image, const format::PrefixMap& map, const DefaultPrinter& savedRecord) {
    const std::span<const std::uint8_t> view(image);
    std::set<std::uint32_t> marked;  // the positions of the entries cleared or marked
    auto mark = [&](std::uint32_t position, std::uint8_t flag) {
        marked.insert(position);
        image[position + field::Flags] = flag;
    };
    Matched matched;
    auto entryBytes = [&view](std::uint32_t position) {
        auto entry = view.subspan(position, format::kPrinterEntrySize);
        return std::vector<std::uint8_t>(entry.begin(), entry.end());
    };
    // Cleared marks go first, so that a failed write never leaves the new mark beside the old.
    auto writeBack = [&] {
        for (std::uint8_t flag : {std::uint8_t{0}, std::uint8_t{1}})
            for (const std::uint32_t position : marked) {
                if (image[position + field::Flags] != flag) continue;
                matched.outcome.write.push_back({Edit::Kind::Write, position, entryBytes(position),
                                                 "Error updating Selected Printers in %s",
                                                 "FSeek Selected Printers Error in %s"});
            }
    };
    // Marks the entry at position as the current one and takes it over the saved record.
    auto choose = [&](std::uint32_t position, MatchDecision::Kind kind, int score) {
        matched.decision = {kind, score, *format::ByteView(view).record<format::p_entry>(position)};
        mark(position, 1);
        DefaultPrinter chosen = savedRecord;
        chosen.overlay(*format::ByteView(view).record<format::p_entry>(position));
        matched.chosen = chosen;
        writeBack();
        return matched;
    };

    std::vector<PacketDescriptor> packets;
    for (const format::DescriptorAt& at : map.descriptors)
        if (at.descriptor.PacketType == packet::kSelectedPrinters) packets.push_back(at.descriptor);

    // Exact pass: every packet loses its first mark, then the first entry with the saved
    // name, .PRS file and queue is chosen.
    for (const PacketDescriptor& d : packets) {
        for (std::uint32_t k = 0; k < format::EntryCount(d); ++k) {
            if (image[format::EntryPosition(d, k) + field::Flags] != 1) continue;
            mark(format::EntryPosition(d, k), 0);
            break;
        }
        for (std::uint32_t k = 0; k < format::EntryCount(d); ++k)
            if (IsExactMatch(view.subspan(format::EntryPosition(d, k)), savedRecord))
                return choose(format::EntryPosition(d, k), MatchDecision::Kind::Exact, 0);
    }

    // Best-match pass, packet by packet: the first packet holding an entry that scores above
    // 0 supplies its first highest-scoring entry, scored as the entries now are.
    for (const PacketDescriptor& d : packets) {
        int keptScore = 0;
        std::uint32_t keptPosition = 0;
        for (std::uint32_t k = 0; k < format::EntryCount(d); ++k) {
            const int score = Score(view.subspan(format::EntryPosition(d, k)), savedRecord);
            if (score > keptScore) {
                keptScore = score;
                keptPosition = format::EntryPosition(d, k);
            }
        }
        if (keptScore > 0) return choose(keptPosition, MatchDecision::Kind::Closest, keptScore);
    }
    writeBack();
    matched.outcome.done = false;
    return matched;
}

// The write on a file already checked.
Outcome WriteIn(std::span<const std::uint8_t> image, const format::PrefixMap& map, const std::string& fileName,
                DefaultPrinter record) {
    Outcome outcome;
    record.setMargins(kRestoredMargins);
    const std::vector<std::uint8_t> recordBytes = BytesOf(record.raw);
    const format::ByteView file(image);

    // In place.
    if (auto current = FirstDefaultPrinter(map)) {
        outcome.write.push_back({Edit::Kind::Write, current->descriptor.Offset, recordBytes,
                                 "Error updating Default Printer Data in %s", "FSeek Default Printer Error in %s"});
        outcome.then.say("Successfully updated Default Printer Data for %s", fileName.c_str());
        return outcome;
    }

    // Reclaim a deleted packet of the record's size: the record first, then its descriptor,
    // read back to make sure it is still the deleted one, retyped.
    std::array<std::uint8_t, format::kDescriptorSize> slot;
    if (auto reclaim = Reclaimable(map, image.size()); reclaim && reclaim->position != 0) {
        const std::uint32_t BlankBlock = reclaim->position;
        const std::uint32_t AvailableLocation = reclaim->descriptor.Offset;
        const auto before = *file.fixed<format::kDescriptorSize>(BlankBlock);
        PacketDescriptor descriptor = format::DecodePacketDescriptor(before);
        descriptor.PacketType = packet::kDefaultPrinter;
        format::EncodePacketDescriptor(descriptor, slot);
        outcome.write.push_back({Edit::Kind::Write, AvailableLocation, recordBytes,
                                 "Error Writing Default Printer Data in %s", "FSeek AvailableLocation Error in %s"});
        outcome.write.push_back({Edit::Kind::Check,
                                 BlankBlock,
                                 {before.begin(), before.end()},
                                 "Error reading deleted Prefix in %s",
                                 "FSeek BlankBlock Error in %s"});
        outcome.write.push_back({Edit::Kind::Write, BlankBlock, BytesOf(slot), "Error updating deleted Prefix in %s",
                                 "FSeek GHPos Error in %s"});
        outcome.then.say("Reclaiming deleted Prefix in %s", fileName.c_str());
        return outcome;
    }

    // Append a block of one Default Printer descriptor and empty slots, then the record, and
    // link the block from the last one of the chain.
    constexpr std::uint64_t kAppended = format::kAppendedBlockSize + format::kDefaultPrinterSize;
    if (image.size() > UINT32_MAX - kAppended) {
        outcome.say.say("FSeek EndPos Error in %s", fileName.c_str());
        outcome.done = false;
        return outcome;
    }
    const auto EndPos = static_cast<std::uint32_t>(image.size());
    const std::uint32_t GHPos = EndPos + static_cast<std::uint32_t>(format::kSpecialHeaderSize);
    const std::uint32_t dataPosition = EndPos + format::kAppendedBlockSize;
    const char* endFailure = "FSeek EndPos Error in %s";
    std::array<std::uint8_t, format::kSpecialHeaderSize> header;
    format::EncodeSpecialHeader({packet::kProgramBlock, format::kAppendedBlockSlots, format::kAppendedBlockSize, 0},
                                header);
    format::EncodePacketDescriptor({packet::kDefaultPrinter, format::kDefaultPrinterSize, 0}, slot);
    const std::vector<std::uint8_t> unlinkedSlot = BytesOf(slot);
    std::uint32_t at = EndPos;
    auto append = [&](std::vector<std::uint8_t> bytes, const char* failure) {
        const auto length = static_cast<std::uint32_t>(bytes.size());
        outcome.write.push_back({Edit::Kind::Append, at, std::move(bytes), failure, endFailure});
        at += length;
    };
    append(BytesOf(header), "Error writing Special Header in %s.");
    append(unlinkedSlot, "Error writing new General Packet Data in %s");
    // The header and the Default Printer descriptor fill the first two slots.
    for (std::uint16_t slotNumber = 2; slotNumber < format::kAppendedBlockSlots; ++slotNumber)
        append(std::vector<std::uint8_t>(format::kDescriptorSize, 0), "Error writing General Packet Padding in %s");
    append(recordBytes, "Error Writing Default Printer Data in %s");

    // The block is whole; only now does a descriptor point at the record, and only then is
    // the block linked into the chain.
    format::EncodePacketDescriptor({packet::kDefaultPrinter, format::kDefaultPrinterSize, dataPosition}, slot);
    outcome.write.push_back({Edit::Kind::Check, GHPos, unlinkedSlot, "Error reading new General Packet Data in %s",
                             "FSeek GHPos Error in %s"});
    outcome.write.push_back({Edit::Kind::Write, GHPos, BytesOf(slot), "Error updating General Packet Data in %s",
                             "FSeek GHPos Error in %s"});
    const std::uint32_t PosOfLastHeader = map.PosOfLastHeader;
    const auto last = *file.fixed<format::kSpecialHeaderSize>(PosOfLastHeader);
    format::SpecialHeader lastHeader = format::DecodeSpecialHeader(last);
    lastHeader.NextHeader = EndPos;
    format::EncodeSpecialHeader(lastHeader, header);
    outcome.write.push_back({Edit::Kind::Check,
                             PosOfLastHeader,
                             {last.begin(), last.end()},
                             "Error reading Special Header in %s",
                             "FSeek PosOfLastHeader Error in %s"});
    outcome.write.push_back({Edit::Kind::Write, PosOfLastHeader, BytesOf(header), "Error updating Special Header in %s",
                             "FSeek PosOfLastHeader Error in %s"});
    outcome.then.say("Appending new Prefix in %s", fileName.c_str());
    return outcome;
}

}  // namespace

Matched MatchSelectedPrinter(std::span<const std::uint8_t> image, const std::string& fileName,
                             const DefaultPrinter& saved) {
    const format::PrefixMap map = format::MapPrefix(image);
    if (RestoreDamage(image, map)) return {Damaged(fileName), std::nullopt, {}};
    std::vector<std::uint8_t> marked(image.begin(), image.end());
    return MatchIn(marked, map, saved);
}

Outcome WriteDefaultPrinter(std::span<const std::uint8_t> image, const std::string& fileName,
                            const DefaultPrinter& record) {
    const format::PrefixMap map = format::MapPrefix(image);
    if (RestoreDamage(image, map)) return Damaged(fileName);
    return WriteIn(image, map, fileName, record);
}

Restored RestoreDecided(std::vector<std::uint8_t> image, const std::string& fileName, const DefaultPrinter& saved) {
    const format::PrefixMap map = format::MapPrefix(image);
    if (RestoreDamage(image, map)) return {Damaged(fileName), {}};
    Matched matched = MatchIn(image, map, saved);
    if (!matched.chosen) return {std::move(matched.outcome), matched.decision};
    // The marks change no byte the write reads: entries never overlap the index.
    Outcome write = WriteIn(image, map, fileName, *matched.chosen);
    Outcome& outcome = matched.outcome;
    outcome.say.append(write.say);
    for (Edit& edit : write.write) outcome.write.push_back(std::move(edit));
    outcome.then.append(write.then);
    outcome.done = write.done;
    return {std::move(outcome), matched.decision};
}

Outcome Restore(std::vector<std::uint8_t> image, const std::string& fileName, const DefaultPrinter& saved) {
    return RestoreDecided(std::move(image), fileName, saved).outcome;
}

}  // namespace usrdef::ops
