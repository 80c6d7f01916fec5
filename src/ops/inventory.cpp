// The inventory of the network's printers.
#include "ops/inventory.h"

#include <algorithm>

#include "format/walk.h"
#include "text/text.h"

namespace usrdef::ops {

namespace {

// The record at `at`, which lies inside the image: its texts are read where the image holds
// them, so that a file's records cost no copy.
PrinterRecord RecordOf(std::span<const std::uint8_t> image, std::uint32_t at, bool isDefault) {
    const std::span<const std::uint8_t> raw = image.subspan(at, format::kPrinterEntrySize);
    PrinterRecord out;
    out.isDefault = isDefault;
    out.name = format::FieldText(raw, format::field::Name);
    out.prs = format::FieldText(raw, format::field::PRS);
    out.queue = format::FieldText(raw, format::field::NetPATH);
    out.current = !isDefault && raw[format::field::Flags] == 1;
    return out;
}

// The report's line for a damaged file.
FileInventory DamagedFile(const std::string& fileName, const char* damage) {
    FileInventory file;
    file.outcome.say.list("*** %s is damaged: %s.", fileName.c_str(), damage);
    file.outcome.done = false;
    file.outcome.passedOver = true;
    return file;
}

}  // namespace

FileInventory InventoryOf(std::span<const std::uint8_t> image, const std::string& fileName) {
    // The whole chain and every printer packet are checked before anything is taken, so a
    // damaged file counts for nothing.
    const format::PrefixMap map = format::MapPrefix(image);
    if (map.damage) return DamagedFile(fileName, map.damage);
    for (const format::DescriptorAt& at : map.descriptors) {
        const char* damage = nullptr;
        if (at.descriptor.PacketType == format::packet::kDefaultPrinter)
            damage = format::DefaultPrinterDamage(at.descriptor, image.size());
        else if (at.descriptor.PacketType == format::packet::kSelectedPrinters)
            damage = format::SelectedPrintersDamage(at.descriptor, image.size());
        if (damage) return DamagedFile(fileName, damage);
    }

    // Every record lies inside the file: the packets were checked above.
    FileInventory file;
    file.used = true;
    std::optional<std::size_t> user;  // the Default Printer's place among the records
    for (const format::DescriptorAt& at : map.descriptors) {
        const format::PacketDescriptor& d = at.descriptor;
        if (d.PacketType == format::packet::kDefaultPrinter && !user) {
            user = file.records.size();
            file.records.push_back(RecordOf(image, d.Offset, true));
        } else if (d.PacketType == format::packet::kSelectedPrinters) {
            for (std::uint32_t k = 0; k < format::EntryCount(d); ++k)
                file.records.push_back(RecordOf(image, format::EntryPosition(d, k), false));
        }
    }
    if (!user) {
        file.outcome.say.list("%s has no default printer.", fileName.c_str());
        return file;
    }
    const PrinterRecord& saved = file.records[*user];
    bool selectable = false;
    for (const PrinterRecord& record : file.records)
        selectable = selectable || (!record.isDefault && record.name == saved.name && record.prs == saved.prs &&
                                    record.queue == saved.queue);
    if (!selectable)
        file.outcome.say.list("%s defaults to %s, which is not among its selectable printers.", fileName.c_str(),
                              std::string(saved.name).c_str());
    return file;
}

void PrinterTable::add(const FileInventory& file) {
    if (!file.used) return;
    ++files_;
    // A printer a file lists twice is selectable for it once; a file lists a few.
    std::vector<const Entry*> selectable;
    for (const PrinterRecord& record : file.records) {
        // The key is made in the table's own strings, so that a printer met before costs no
        // allocation.
        key_.clear();
        for (const std::string_view part : {record.name, record.prs, record.queue}) {
            for (const char c : part) key_ += text::UpperAscii(c);
            key_ += '\0';
        }
        std::replace(key_.begin() + static_cast<std::ptrdiff_t>(record.name.size() + record.prs.size() + 2), key_.end(),
                     '/', '\\');
        auto at = printers_.find(key_);
        if (at == printers_.end())
            at = printers_
                     .emplace(key_, Entry{std::string(record.name), std::string(record.prs), std::string(record.queue)})
                     .first;
        Entry& entry = at->second;
        if (record.isDefault) {
            ++entry.defaultFor;
        } else if (std::find(selectable.begin(), selectable.end(), &entry) == selectable.end()) {
            selectable.push_back(&entry);
            ++entry.selectableFor;
        }
    }
}

void PrinterTable::list(text::Lines& say) const {
    say.listRaw("\n\r");
    say.list("%lu setup files, %lu printers:", files_, static_cast<unsigned long>(printers_.size()));
    std::vector<const std::pair<const Key, Entry>*> sorted;
    sorted.reserve(printers_.size());
    for (const auto& printer : printers_) sorted.push_back(&printer);
    std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    for (const auto* printer : sorted) {
        const Entry& entry = printer->second;
        say.list("%s", entry.name.c_str());
        say.list("    %s, %s: default for %lu, selectable for %lu", entry.prs.c_str(), entry.queue.c_str(),
                 entry.defaultFor, entry.selectableFor);
    }
}

namespace {

// Appends the field as CsvField gives it, without a string of its own: a row costs no
// allocation once out has grown.
void AddCsvField(std::string& out, std::string_view text) {
    const char first = text.empty() ? '\0' : text.front();
    const bool formula = first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r';
    const bool quoted =
        std::any_of(text.begin(), text.end(), [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
    if (quoted) out += '"';
    if (formula) out += '\'';
    if (!quoted) {
        out += text;
        return;
    }
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

std::string CsvField(std::string_view text) {
    std::string field;
    AddCsvField(field, text);
    return field;
}

void AddCsvRow(std::string& out, std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (const std::string_view field : fields) {
        if (!first) out += ',';
        first = false;
        AddCsvField(out, field);
    }
    out += "\r\n";
}

}  // namespace usrdef::ops
