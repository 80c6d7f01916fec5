// The inventory of the network's printers.
#include "ops/inventory.h"

#include <algorithm>
#include <optional>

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
void DamagedFile(const std::string& fileName, const char* damage, Outcome& outcome) {
    outcome.say.list("*** %s is damaged: %s.", fileName.c_str(), damage);
    outcome.done = false;
    outcome.passedOver = true;
}

}  // namespace

void InventoryOf(std::span<const std::uint8_t> image, const std::string& fileName, FileInventory& file) {
    file.outcome.say.clear();
    file.outcome.write.clear();
    file.outcome.then.clear();
    file.outcome.done = true;
    file.outcome.passedOver = false;
    file.used = false;
    file.records.clear();

    // One walk checks the whole chain and every printer packet and takes the records of each
    // packet once it is checked: a damaged file counts for nothing, its records are dropped.
    // The chain's damage is said before a packet's, as the chain is the file's frame.
    struct Walk {
        std::span<const std::uint8_t> image;
        FileInventory& file;
        const char* packetDamage = nullptr;
        std::optional<std::size_t> user{};  // the Default Printer's place among the records
    } walk{image, file};
    format::PrefixVisitor visitor;
    visitor.descriptor = [&walk](const format::PacketDescriptor& d, std::uint32_t, std::uint32_t) {
        if (walk.packetDamage) return format::Visit::Continue;  // the chain is still checked
        std::vector<PrinterRecord>& records = walk.file.records;
        if (d.PacketType == format::packet::kDefaultPrinter) {
            walk.packetDamage = format::DefaultPrinterDamage(d, walk.image.size());
            if (!walk.packetDamage && !walk.user) {
                walk.user = records.size();
                records.push_back(RecordOf(walk.image, d.Offset, true));
            }
        } else if (d.PacketType == format::packet::kSelectedPrinters) {
            walk.packetDamage = format::SelectedPrintersDamage(d, walk.image.size());
            if (!walk.packetDamage)
                for (std::uint32_t k = 0; k < format::EntryCount(d); ++k)
                    records.push_back(RecordOf(walk.image, format::EntryPosition(d, k), false));
        }
        return format::Visit::Continue;
    };
    const format::WalkResult walked = format::ScanPrefix(image, visitor);
    if (const char* damage = walked.damage ? walked.damage : walk.packetDamage) {
        file.records.clear();
        DamagedFile(fileName, damage, file.outcome);
        return;
    }

    file.used = true;
    if (!walk.user) {
        file.outcome.say.list("%s has no default printer.", fileName.c_str());
        return;
    }
    const PrinterRecord& saved = file.records[*walk.user];
    const bool selectable =
        std::any_of(file.records.begin(), file.records.end(), [&saved](const PrinterRecord& record) {
            return !record.isDefault && record.name == saved.name && record.prs == saved.prs &&
                   record.queue == saved.queue;
        });
    if (!selectable)
        file.outcome.say.list("%s defaults to %s, which is not among its selectable printers.", fileName.c_str(),
                              std::string(saved.name).c_str());
}

FileInventory InventoryOf(std::span<const std::uint8_t> image, const std::string& fileName) {
    FileInventory file;
    InventoryOf(image, fileName, file);
    return file;
}

namespace {

// Adds the text upper-cased to the key, each "/" made "\\" where Queue, and a NUL after it.
template <bool Queue>
void AddKeyPart(std::string& key, std::string_view text) {
    for (const char c : text) {
        const char upper = text::UpperAscii(c);
        key += Queue && upper == '/' ? '\\' : upper;
    }
    key += '\0';
}

}  // namespace

void PrinterTable::add(const FileInventory& file) {
    if (!file.used) return;
    ++files_;
    const std::size_t remembered = std::min(file.records.size(), kRememberedPlaces);
    if (lastPlaces_.size() < remembered) lastPlaces_.resize(remembered, nullptr);
    for (std::size_t i = 0; i < file.records.size(); ++i) {
        const PrinterRecord& record = file.records[i];
        // The files of a network are mostly copies of one another: the record in the same place
        // of the file before is most often the same printer, spelled as its first record.  A
        // record spelled so is that printer, found without a key of its own.
        Entry* entry = i < remembered ? lastPlaces_[i] : nullptr;
        if (!entry || !entry->spelledAs(record)) {
            entry = &entryOf(record);
            if (i < remembered) lastPlaces_[i] = entry;
        }
        if (record.isDefault) {
            ++entry->defaultFor;
        } else if (entry->selectableIn != files_) {
            // A printer a file lists twice is selectable for it once.
            entry->selectableIn = files_;
            ++entry->selectableFor;
        }
    }
}

PrinterTable::Entry& PrinterTable::entryOf(const PrinterRecord& record) {
    key_.clear();
    AddKeyPart<false>(key_, record.name);
    AddKeyPart<false>(key_, record.prs);
    AddKeyPart<true>(key_, record.queue);
    if (auto found = printers_.find(key_); found != printers_.end()) return found->second;
    return printers_.emplace(key_, Entry{std::string(record.name), std::string(record.prs), std::string(record.queue)})
        .first->second;
}

void PrinterTable::list(text::Lines& say) const {
    say.listRaw("\n\r");
    say.list("%lu setup files, %lu printers:", files_, static_cast<unsigned long>(printers_.size()));
    std::vector<const std::pair<const std::string, Entry>*> sorted;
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

void AddCsvField(std::string& out, std::string_view text) {
    const char first = text.empty() ? '\0' : text.front();
    const bool formula = first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r';
    const bool quoted = std::any_of(text.begin(), text.end(), [](char c) {
        // Most bytes are none of the four: one comparison tells them apart.
        return static_cast<unsigned char>(c) <= static_cast<unsigned char>(',') &&
               (c == ',' || c == '"' || c == '\r' || c == '\n');
    });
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
