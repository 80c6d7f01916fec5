// Restoring a saved default printer: the matching selectable printer is chosen and marked
// (MatchSelectedPrinter), then written as the Default Printer packet (WriteDefaultPrinter).
// Both check the whole file before they write anything, and check every write.
#include "defaults/restore.h"

#include <array>
#include <map>
#include <optional>
#include <vector>

#include "setupfile/open.h"
#include "format/walk.h"

namespace usrdef::defaults {

namespace {

using format::DefaultPrinter;
using format::kPrinterEntrySize;
using format::p_entry;
using format::PacketDescriptor;
using format::Visit;
namespace packet = format::packet;

// The deleted packet a restore may reuse for the Default Printer: the last one of exactly the
// record's size that is listed before any Selected Printers packet and lies inside the file.
std::optional<format::DescriptorAt> Reclaimable(const format::PrefixMap& map, std::size_t fileSize) {
    std::optional<format::DescriptorAt> found;
    for (const format::DescriptorAt& at : map.descriptors) {
        const PacketDescriptor& d = at.descriptor;
        if (d.PacketType == packet::kSelectedPrinters) break;
        if (d.PacketType == packet::kDeleted && d.Length == format::kDefaultPrinterSize &&
            d.Offset + std::uint64_t{d.Length} <= fileSize)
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

// A setup file open for a restore, with the map of its prefix.
struct RestoreFile {
    setupfile::SetupFile setup;
    format::PrefixMap map;
};

// Opens and checks a setup file for a restore; reports what is wrong and gives nothing.
std::optional<RestoreFile> OpenForRestore(app::Run& run, const platform::SetupFileName& fileName) {
    auto setup = setupfile::OpenSetupFile(run.platform, fileName, setupfile::Access::Update,
                                          "Error opening file %s.\n\r");
    if (!setup) return std::nullopt;
    format::PrefixMap map = format::MapPrefix(setup->bytes);
    if (RestoreDamage(setup->bytes, map)) {
        setupfile::ReportDamaged(run.platform.console, fileName.upper);
        setup->file->close();
        return std::nullopt;
    }
    return RestoreFile{std::move(*setup), std::move(map)};
}

// Reads out.size() bytes at position from the file; on failure the message names the step and
// the file.
bool ReadAt(app::Run& run, setupfile::SetupFile& setup, const std::string& fileName, std::uint32_t position,
            std::span<std::uint8_t> out, const char* seekFailure, const char* readFailure) {
    if (!setup.file->seek(position)) {
        run.Message(seekFailure, fileName.c_str());
        return false;
    }
    if (setup.file->read(out) != static_cast<std::ptrdiff_t>(out.size())) {
        run.Message(readFailure, fileName.c_str());
        return false;
    }
    return true;
}

// Writes bytes at position, in the file and in its image; on failure the message names the
// step and the file.
bool WriteAt(app::Run& run, setupfile::SetupFile& setup, const std::string& fileName, std::uint32_t position,
             std::span<const std::uint8_t> bytes, const char* seekFailure, const char* writeFailure) {
    if (!setup.file->seek(position)) {
        run.Message(seekFailure, fileName.c_str());
        return false;
    }
    if (!setup.file->write(bytes)) {
        run.Message(writeFailure, fileName.c_str());
        return false;
    }
    if (setup.bytes.size() < position + bytes.size()) setup.bytes.resize(position + bytes.size());
    std::copy(bytes.begin(), bytes.end(), setup.bytes.begin() + position);
    return true;
}

// Closes a file that was written to; a failed close may have lost the writes.
int CloseAfterWriting(app::Run& run, setupfile::SetupFile& setup, const std::string& fileName, int result) {
    if (!setup.file->close()) {
        run.Message("Error closing file %s.\n\r", fileName.c_str());
        return -1;
    }
    return result;
}

// The weighted resemblance of the entry whose bytes start at `entry` to the saved record.
int Score(std::span<const std::uint8_t> entry, const DefaultPrinter& saved) {
    namespace f = format::field;
    auto text = [&entry](format::TextField field) { return format::fieldText(entry, field); };
    int score = 0;
    if (text(f::Name) == saved.Name()) score += 10;
    if (text(f::PRS) == saved.PRS()) score += 8;
    if (text(f::FontDesc) == saved.FontDesc()) score += 4;
    if (text(f::NetPATH) == saved.NetPATH()) score += 10;
    if (text(f::AuxPATH) == saved.AuxPATH()) score += 10;
    if (entry[f::Flags] == saved.Flags()) score += 1;
    if (entry[f::Port] == saved.Port()) score += 5;
    if (entry[f::SerByte] == saved.SerByte()) score += 2;
    if (entry[f::NetFlag] == saved.NetFlag()) score += 5;
    if (entry[f::FormNo] == saved.FormNo()) score += 1;
    return score;
}

// True when the entry has the saved record's name, .PRS file and queue.
bool IsExactMatch(std::span<const std::uint8_t> entry, const DefaultPrinter& saved) {
    namespace f = format::field;
    return format::fieldText(entry, f::Name) == saved.Name() && format::fieldText(entry, f::PRS) == saved.PRS() &&
           format::fieldText(entry, f::NetPATH) == saved.NetPATH();
}

std::uint32_t EntryPosition(const PacketDescriptor& d, std::uint32_t k) {
    return d.Offset + k * static_cast<std::uint32_t>(kPrinterEntrySize);
}

// Chooses and marks the entry in an open file (see MatchSelectedPrinter).  The marks are
// changed in the image as the passes go; at the end every entry whose mark differs from what
// the file held is written back whole, once.
int MatchIn(app::Run& run, RestoreFile* restore, const std::string& name) {
    setupfile::SetupFile* setup = &restore->setup;
    std::vector<std::uint8_t>& image = setup->bytes;
    DefaultPrinter& saved = run.record.printer;
    auto entryAt = [&image](std::uint32_t position) { return format::RecordAt<p_entry>(image, position); };
    std::map<std::uint32_t, std::uint8_t> marked;  // entry position -> its mark in the file
    auto mark = [&](std::uint32_t position, std::uint8_t flag) {
        std::uint8_t& byte = image[position + format::field::Flags];
        marked.emplace(position, byte);
        byte = flag;
    };
    // Cleared marks go first, so that a failed write never leaves the new mark beside the old.
    auto writeBack = [&] {
        for (std::uint8_t flag : {std::uint8_t{0}, std::uint8_t{1}})
            for (const auto& [position, before] : marked) {
                std::uint8_t now = image[position + format::field::Flags];
                if (now == before || now != flag) continue;
                if (!WriteAt(run, *setup, name, position, entryAt(position).raw, "FSeek Selected Printers Error in %s\n\r",
                             "Error updating Selected Printers in %s\n\r"))
                    return false;
            }
        return true;
    };
    // Marks the entry at position as the current one and takes it over the saved record.
    auto choose = [&](std::uint32_t position) {
        mark(position, 1);
        saved.overlay(entryAt(position));
        return writeBack() ? 0 : -1;
    };

    std::vector<PacketDescriptor> packets;
    for (const format::DescriptorAt& at : restore->map.descriptors)
        if (at.descriptor.PacketType == packet::kSelectedPrinters) packets.push_back(at.descriptor);

    // Exact pass: every packet loses its first mark, then the first entry with the saved
    // name, .PRS file and queue is chosen.
    for (const PacketDescriptor& d : packets) {
        for (std::uint32_t k = 0; k < format::EntryCount(d); ++k) {
            if (image[EntryPosition(d, k) + format::field::Flags] != 1) continue;
            mark(EntryPosition(d, k), 0);
            break;
        }
        for (std::uint32_t k = 0; k < format::EntryCount(d); ++k)
            if (IsExactMatch(std::span(image).subspan(EntryPosition(d, k)), saved)) return choose(EntryPosition(d, k));
    }

    // Best-match pass, packet by packet: the first packet holding an entry that scores above
    // 0 supplies its first highest-scoring entry, scored as the entries now are.
    for (const PacketDescriptor& d : packets) {
        int keptScore = 0;
        std::uint32_t keptPosition = 0;
        for (std::uint32_t k = 0; k < format::EntryCount(d); ++k) {
            int score = Score(std::span(image).subspan(EntryPosition(d, k)), saved);
            if (score > keptScore) {
                keptScore = score;
                keptPosition = EntryPosition(d, k);
            }
        }
        if (keptScore > 0) return choose(keptPosition);
    }
    writeBack();
    return -1;
}

// Writes the Default Printer packet into an open file (see WriteDefaultPrinter).
int WriteIn(app::Run& run, RestoreFile* restore, const std::string& name) {
    setupfile::SetupFile* setup = &restore->setup;
    DefaultPrinter& saved = run.record.printer;

    std::optional<PacketDescriptor> current;
    if (auto at = FirstDefaultPrinter(restore->map)) current = at->descriptor;
    std::uint32_t BlankBlock = 0;
    std::uint32_t AvailableLocation = 0;
    if (auto reclaim = Reclaimable(restore->map, setup->bytes.size())) {
        BlankBlock = reclaim->position;
        AvailableLocation = reclaim->descriptor.Offset;
    }
    const std::uint32_t PosOfLastHeader = restore->map.PosOfLastHeader;
    saved.setMargins(1);

    // In place.
    if (current) {
        if (!WriteAt(run, *setup, name, current->Offset, saved.raw, "FSeek Default Printer Error in %s\n\r",
                     "Error updating Default Printer Data in %s\n\r"))
            return -1;
        run.Message("Successfully updated Default Printer Data for %s\n\r", name.c_str());
        return 0;
    }

    std::array<std::uint8_t, format::kDescriptorSize> slot;
    auto readSlot = [&](std::uint32_t position, const char* seekFailure, const char* readFailure) {
        return ReadAt(run, *setup, name, position, slot, seekFailure, readFailure);
    };

    // Reclaim a deleted packet of the record's size.
    if (BlankBlock != 0) {
        if (!WriteAt(run, *setup, name, AvailableLocation, saved.raw, "FSeek AvailableLocation Error in %s\n\r",
                     "Error Writing Default Printer Data in %s\n\r") ||
            !readSlot(BlankBlock, "FSeek BlankBlock Error in %s\n\r", "Error reading deleted Prefix in %s\n\r"))
            return -1;
        PacketDescriptor descriptor = format::DecodePacketDescriptor(slot);
        descriptor.PacketType = packet::kDefaultPrinter;
        format::EncodePacketDescriptor(descriptor, slot);
        if (!WriteAt(run, *setup, name, BlankBlock, slot, "FSeek GHPos Error in %s\n\r",
                     "Error updating deleted Prefix in %s\n\r"))
            return -1;
        run.Message("Reclaiming deleted Prefix in %s\n\r", name.c_str());
        return 0;
    }

    // Append a block of one Default Printer descriptor and three empty slots, then the record,
    // and link the block from the last one of the chain.
    std::optional<std::uint32_t> end = setup->file->seekEnd();
    constexpr std::uint32_t kBlockSize = 50;
    if (!end || *end > UINT32_MAX - kBlockSize - format::kDefaultPrinterSize) {
        run.Message("FSeek EndPos Error in %s\n\r", name.c_str());
        return -1;
    }
    const std::uint32_t EndPos = *end;
    const std::uint32_t GHPos = EndPos + 10;
    const std::uint32_t dataPosition = EndPos + kBlockSize;
    auto appendWrite = [&](std::span<const std::uint8_t> bytes, const char* failure) {
        if (!setup->file->write(bytes)) {
            run.Message(failure, name.c_str());
            return false;
        }
        return true;
    };
    std::array<std::uint8_t, format::kSpecialHeaderSize> header;
    format::EncodeSpecialHeader({packet::kProgramBlock, 5, kBlockSize, 0}, header);
    format::EncodePacketDescriptor({packet::kDefaultPrinter, format::kDefaultPrinterSize, 0}, slot);
    const std::array<std::uint8_t, format::kDescriptorSize> empty{};
    bool appended = appendWrite(header, "Error writing Special Header in %s.\n\r") &&
                    appendWrite(slot, "Error writing new General Packet Data in %s\n\r");
    for (int i = 0; appended && i < 3; ++i)
        appended = appendWrite(empty, "Error writing General Packet Padding in %s\n\r");
    appended = appended && appendWrite(saved.raw, "Error Writing Default Printer Data in %s\n\r");
    if (!appended) return -1;

    // The block is whole; only now does a descriptor point at the record, and only then is
    // the block linked into the chain.
    if (!readSlot(GHPos, "FSeek GHPos Error in %s\n\r", "Error reading new General Packet Data in %s\n\r"))
        return -1;
    PacketDescriptor descriptor = format::DecodePacketDescriptor(slot);
    descriptor.Offset = dataPosition;
    format::EncodePacketDescriptor(descriptor, slot);
    if (!WriteAt(run, *setup, name, GHPos, slot, "FSeek GHPos Error in %s\n\r",
                 "Error updating General Packet Data in %s\n\r"))
        return -1;

    std::array<std::uint8_t, format::kSpecialHeaderSize> last;
    if (!ReadAt(run, *setup, name, PosOfLastHeader, last, "FSeek PosOfLastHeader Error in %s\n\r",
                "Error reading Special Header in %s\n\r"))
        return -1;
    format::SpecialHeader lastHeader = format::DecodeSpecialHeader(last);
    lastHeader.NextHeader = EndPos;
    format::EncodeSpecialHeader(lastHeader, last);
    if (!WriteAt(run, *setup, name, PosOfLastHeader, last, "FSeek PosOfLastHeader Error in %s\n\r",
                 "Error updating Special Header in %s\n\r"))
        return -1;
    run.Message("Appending new Prefix in %s\n\r", name.c_str());
    return 0;
}

}  // namespace

int MatchSelectedPrinter(app::Run& run, const platform::SetupFileName& fileName) {
    auto restore = OpenForRestore(run, fileName);
    if (!restore) return -1;
    return CloseAfterWriting(run, restore->setup, fileName.upper, MatchIn(run, &*restore, fileName.upper));
}

int WriteDefaultPrinter(app::Run& run, const platform::SetupFileName& fileName) {
    auto restore = OpenForRestore(run, fileName);
    if (!restore) return -1;
    return CloseAfterWriting(run, restore->setup, fileName.upper, WriteIn(run, &*restore, fileName.upper));
}

int RestoreSavedDefault(app::Run& run, const platform::SetupFileName& fileName) {
    auto restore = OpenForRestore(run, fileName);
    if (!restore) return -1;
    int result = MatchIn(run, &*restore, fileName.upper);
    if (result == 0) result = WriteIn(run, &*restore, fileName.upper);
    return CloseAfterWriting(run, restore->setup, fileName.upper, result);
}

}  // namespace usrdef::defaults
