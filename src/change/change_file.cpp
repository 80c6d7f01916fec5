// The change-file step: the offer, the parsing of the lines and their application.
#include "change/change_file.h"

#include <map>
#include <optional>

#include "setupfile/open.h"
#include "format/walk.h"
#include "text/text.h"

namespace usrdef::change {

namespace {

using format::PacketDescriptor;
namespace packet = format::packet;

constexpr const char* kChangeFileName = "USRDEF.CHG";

// The bounds of the copies into record fields: one less than the field's width.
constexpr std::size_t kNameBound = 36;
constexpr std::size_t kNetPathBound = 79;
constexpr std::size_t kPrsBound = 12;

std::string Cleaned(std::string field) {
    text::TrimLeading(field);
    text::TrimTrailing(field);
    return platform::upperCased(field);
}

// True when stored, upper-cased, equals upper.
bool EqualsUpperCased(std::string_view stored, std::string_view upper) {
    if (stored.size() != upper.size()) return false;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        char c = stored[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i]) return false;
    }
    return true;
}

// True when the line applies to the record whose bytes start at `record`.  The first byte
// decides most comparisons, so it is looked at before the whole field.
bool Matches(const ChangeLine& line, std::span<const std::uint8_t> record) {
    const std::string& old = line.slots[0];
    auto field = [&](format::TextField f, bool upperCase) -> std::optional<std::string_view> {
        char first = static_cast<char>(record[f.offset]);
        if (upperCase && first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
        if (old.empty() ? first != '\0' : first != old[0]) return std::nullopt;
        return format::fieldText(record, f);
    };
    switch (line.operation) {
        case 'P': {
            auto name = field(format::field::Name, true);
            return name && EqualsUpperCased(*name, old);
        }
        case 'Q': {
            auto queue = field(format::field::NetPATH, false);
            return queue && *queue == old;
        }
        case 'S': {
            auto prs = field(format::field::PRS, false);
            return prs && *prs == old;
        }
        default: return false;
    }
}

// Applies a line that matches the record.
template <std::size_t Size>
void ApplyLine(const ChangeLine& line, format::PrinterRecord<Size>& record) {
    const auto& slot = line.slots;
    switch (line.operation) {
        case 'P':
            record.setText(format::field::Name, slot[1], kNameBound);
            if (!text::IsBlank(slot[2])) record.setText(format::field::NetPATH, slot[2], kNetPathBound);
            if (!text::IsBlank(slot[3])) record.setText(format::field::PRS, slot[3], kPrsBound);
            return;
        case 'Q':
            record.setText(format::field::NetPATH, slot[1], kNetPathBound);
            if (!text::IsBlank(slot[2])) record.setText(format::field::Name, slot[2], kNameBound);
            if (!text::IsBlank(slot[3])) record.setText(format::field::PRS, slot[3], kPrsBound);
            return;
        case 'S':
            record.setText(format::field::PRS, slot[1], kPrsBound);
            return;
    }
}

// Why the change lines cannot be applied safely, or null: the chain must walk whole and every
// printer record must lie inside the file, clear of the file header and the index blocks.
const char* ChangeDamage(std::span<const std::uint8_t> file, const format::PrefixMap& map) {
    if (map.damage) return map.damage;
    for (const format::DescriptorAt& at : map.descriptors) {
        std::uint16_t type = at.descriptor.PacketType;
        if (type != packet::kDefaultPrinter && type != packet::kSelectedPrinters) continue;
        if (const char* damage = format::WritablePrinterPacketDamage(at.descriptor, file.size(), map)) return damage;
    }
    return nullptr;
}

// Applies a line to the record of type Record at position in the image; notes it when changed.
template <typename Record>
void ApplyAt(const ChangeLine& line, std::vector<std::uint8_t>& image, std::uint32_t position,
             std::map<std::uint32_t, std::size_t>& changed) {
    if (!Matches(line, std::span(image).subspan(position))) return;
    Record record = format::RecordAt<Record>(image, position);
    ApplyLine(line, record);
    std::copy(record.raw.begin(), record.raw.end(), image.begin() + position);
    std::size_t& size = changed[position];
    size = std::max(size, record.raw.size());
}

}  // namespace

std::vector<ChangeLine> ParseChangeFile(std::string_view content) {
    std::vector<ChangeLine> lines;
    while (!content.empty()) {
        // A line is everything up to and with its line feed, however long; as a string it
        // ends at a NUL byte.
        std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end == std::string_view::npos ? content.size() : end + 1);
        content.remove_prefix(line.size());
        line = line.substr(0, line.find('\0'));

        std::vector<std::string> fields;
        std::size_t at = 0;
        while (at < line.size() && fields.size() < 5) {
            std::size_t comma = line.find(',', at);
            std::size_t stop = comma == std::string_view::npos ? line.size() : comma;
            if (stop > at) fields.push_back(Cleaned(std::string(line.substr(at, stop - at))));
            at = stop + 1;
        }
        if (fields.empty() || fields[0].size() != 1) continue;
        char operation = fields[0][0];
        if (operation != 'P' && operation != 'Q' && operation != 'S') continue;
        ChangeLine accepted;
        accepted.operation = operation;
        for (std::size_t i = 1; i < fields.size(); ++i) accepted.slots[i - 1] = fields[i].substr(0, kSlotSize);
        lines.push_back(std::move(accepted));
    }
    return lines;
}

int ApplyChangeFile(app::Run& run, const platform::SetupFileName& fileName, const std::vector<ChangeLine>& lines) {
    auto setup = setupfile::OpenSetupFile(run.platform, fileName, setupfile::Access::Update,
                                          "Error opening file %s.\n\r");
    if (!setup) return -1;
    const std::string& name = fileName.upper;
    format::PrefixMap map = format::MapPrefix(setup->bytes);
    if (ChangeDamage(setup->bytes, map)) {
        setupfile::ReportDamaged(run.platform.console, name);
        setup->file->close();
        return -1;
    }

    // Every line sees the records as the earlier lines left them.
    const std::vector<std::uint8_t> original = setup->bytes;
    std::vector<std::uint8_t>& image = setup->bytes;
    std::map<std::uint32_t, std::size_t> changed;  // position -> record size
    for (const ChangeLine& line : lines) {
        for (const format::DescriptorAt& at : map.descriptors) {
            const PacketDescriptor& d = at.descriptor;
            if (d.PacketType == packet::kDefaultPrinter) {
                ApplyAt<format::DefaultPrinter>(line, image, d.Offset, changed);
            } else if (d.PacketType == packet::kSelectedPrinters) {
                for (std::uint32_t k = 0; k < format::EntryCount(d); ++k)
                    ApplyAt<format::p_entry>(line, image, d.Offset + k * static_cast<std::uint32_t>(format::kPrinterEntrySize), changed);
            }
        }
    }

    // Only the records whose bytes differ in the end go back to the file, each whole.
    for (const auto& [position, size] : changed) {
        if (std::equal(image.begin() + position, image.begin() + position + size, original.begin() + position)) continue;
        if (!setup->file->seek(position) ||
            !setup->file->write(std::span(image).subspan(position, size))) {
            run.Message("Error writing file %s.\n\r", name.c_str());
            setup->file->close();
            return -1;
        }
    }
    if (!setup->file->close()) {
        run.Message("Error closing file %s.\n\r", name.c_str());
        return -1;
    }
    return 0;
}

ChangeStep RunChangeFileStep(app::Run& run) {
    platform::Platform& platform = run.platform;
    std::optional<std::string> stored = platform.directory.findFixed(kChangeFileName);
    if (!stored) return ChangeStep::Continue;

    run.Message("An USRDEF.CHG Update File exists.  Do you wish to (P)rocess any\r\n");
    run.Message("changes specified in this file or do you wish to (I)gnore the\r\n");
    run.Message("USRDEF.CHG file for this session?\r\n\n");
    run.Message("Please enter (P), (I) or (D)elete File: ");
    char answer = 0;
    while (answer == 0) {
        int key = platform.console.readKey();
        if (key == platform::kInterrupted) return ChangeStep::Interrupted;
        if (key == platform::kEndOfInput) key = 'I';  // nothing to answer with: change nothing
        if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
        if (key == 'P' || key == 'I' || key == 'D') answer = static_cast<char>(key);
    }
    run.Message("\n\n\r");

    if (answer == 'D') platform.directory.remove(*stored);
    if (answer != 'P') return ChangeStep::Continue;

    run.Message("Making global changes as specified in Update File USRDEF.CHG\n\n\r");
    std::unique_ptr<platform::File> file = platform.directory.open(*stored, false);
    std::vector<std::uint8_t> content;
    if (!file || !platform::readWhole(*file, content)) {
        run.Message("Error opening Update File USRDEF.CHG.  Aborting.\n\r");
        return ChangeStep::CannotOpen;
    }
    file->close();
    std::vector<ChangeLine> lines =
        ParseChangeFile(std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
    for (const platform::SetupFileName& name : platform.directory.setupFiles()) {
        if (platform.signals.pending()) return ChangeStep::Interrupted;
        ApplyChangeFile(run, name, lines);
    }
    return ChangeStep::Continue;
}

}  // namespace usrdef::change
