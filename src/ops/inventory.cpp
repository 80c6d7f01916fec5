// The inventory of the network's printers.
#include "ops/inventory.h"

#include <algorithm>
#include <cstring>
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

// The first places of the table of printers; it doubles whenever it is half full.
constexpr std::size_t kFirstSlots = 64;

// Writes the text upper-cased at out, each "/" made "\" where Queue, and a NUL after it; gives
// the end.  A record's texts are read from fields of that width and are never longer; the
// room holds no more, whatever a record was given.
template <bool Queue>
char* PutKeyPart(char* out, std::string_view text, format::TextField field) {
    for (const char c : text.substr(0, field.width)) {
        const char upper = text::UpperAscii(c);
        *out++ = Queue && upper == '/' ? '\\' : upper;
    }
    *out++ = '\0';
    return out;
}

// A hash of the key's whole words (the bytes after the key up to the last word are zeros).
std::uint64_t KeyHash(const char* key, std::size_t words) {
    constexpr std::uint64_t kSeed = 0x9E3779B97F4A7C15;
    constexpr std::uint64_t kMultiplier = 0xFF51AFD7ED558CCD;
    constexpr std::uint64_t kFinal = 0xC4CEB9FE1A85EC53;
    std::uint64_t hash = kSeed;
    for (std::size_t i = 0; i < words; ++i) {
        std::uint64_t word = 0;
        std::memcpy(&word, key + i * sizeof word, sizeof word);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 32;
    }
    // Every byte of the key moves the low bits, which choose the place in the table.
    hash ^= hash >> 33;
    hash *= kFinal;
    hash ^= hash >> 33;
    return hash;
}

}  // namespace

void PrinterTable::add(const FileInventory& file) {
    if (!file.used) return;
    ++files_;
    const std::size_t remembered = std::min(file.records.size(), kRememberedPlaces);
    if (lastPlaces_.size() < remembered) lastPlaces_.resize(remembered, kNoPlace);
    for (std::size_t i = 0; i < file.records.size(); ++i) {
        const PrinterRecord& record = file.records[i];
        // The files of a network are mostly copies of one another: the record in the same place
        // of the file before is most often the same printer, spelled as its first record.  A
        // record spelled so is that printer, found without a key of its own.
        std::size_t place = i < remembered ? lastPlaces_[i] : kNoPlace;
        if (place == kNoPlace || !printers_[place].spelledAs(record)) {
            place = placeOf(record);
            if (i < remembered) lastPlaces_[i] = place;
        }
        Entry& entry = printers_[place];
        if (record.isDefault) {
            ++entry.defaultFor;
        } else if (entry.selectableIn != files_) {
            // A printer a file lists twice is selectable for it once.
            entry.selectableIn = files_;
            ++entry.selectableFor;
        }
    }
}

std::size_t PrinterTable::placeOf(const PrinterRecord& record) {
    char* end = PutKeyPart<false>(key_.data(), record.name, format::field::Name);
    end = PutKeyPart<false>(end, record.prs, format::field::PRS);
    end = PutKeyPart<true>(end, record.queue, format::field::NetPATH);
    const auto size = static_cast<std::size_t>(end - key_.data());
    std::memset(end, 0, kHashWord);
    const std::uint64_t hash = KeyHash(key_.data(), (size + kHashWord - 1) / kHashWord);
    const std::string_view wanted(key_.data(), size);

    if (2 * (printers_.size() + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::size_t place = slots_[at];
        if (place == 0) {
            printers_.push_back(Entry{std::string(wanted), hash, std::string(record.name), std::string(record.prs),
                                      std::string(record.queue)});
            slots_[at] = printers_.size();
            return printers_.size() - 1;
        }
        const Entry& entry = printers_[place - 1];
        if (entry.hash == hash && entry.key == wanted) return place - 1;
    }
}

void PrinterTable::grow() {
    slots_.assign(slots_.empty() ? kFirstSlots : 2 * slots_.size(), 0);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t place = 0; place < printers_.size(); ++place) {
        std::size_t at = printers_[place].hash & mask;
        while (slots_[at] != 0) at = (at + 1) & mask;
        slots_[at] = place + 1;
    }
}

void PrinterTable::list(text::Lines& say) const {
    say.listRaw("\n\r");
    say.list("%lu setup files, %lu printers:", files_, static_cast<unsigned long>(printers_.size()));
    std::vector<const Entry*> sorted;
    sorted.reserve(printers_.size());
    for (const Entry& printer : printers_) sorted.push_back(&printer);
    std::sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) { return a->key < b->key; });
    for (const Entry* entry : sorted) {
        say.list("%s", entry->name.c_str());
        say.list("    %s, %s: default for %lu, selectable for %lu", entry->prs.c_str(), entry->queue.c_str(),
                 entry->defaultFor, entry->selectableFor);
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
