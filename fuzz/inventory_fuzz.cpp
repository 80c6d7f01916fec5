// The inventory of a fuzzed setup file, between whole ones: a damaged file counts for nothing;
// a whole one gives its first Default Printer and every selectable entry in the walk's order,
// each text as a careful reader reads it; the room of the file before, used again, gives what a
// new one does; and the table of printers lists what a plain count of the records gives, with
// files that repeat the records in their places and files that do not.
#include <map>
#include <tuple>

#include "fuzz_support.h"
#include "ops/inventory.h"
#include "text/text.h"

using namespace usrdef;
using fuzz::Bytes;

namespace {

constexpr std::size_t kPrs = 37, kQueue = 90, kFlags = 85;

std::string FieldText(const Bytes& file, std::size_t at, std::size_t width) {
    std::string text;
    for (std::size_t i = 0; i < width && file[at + i] != 0; ++i) text += static_cast<char>(file[at + i]);
    return text;
}

struct Record {
    bool isDefault;
    std::string name, prs, queue;
    bool current;
    bool operator==(const Record&) const = default;
};

// The records a file must give, or none when it is damaged; with the places of the records.
std::optional<std::vector<Record>> RecordsOf(const Bytes& file, std::vector<std::size_t>* places = nullptr) {
    const fuzz::Chain chain = fuzz::WalkChain(file);
    if (chain.damaged) return std::nullopt;
    for (const fuzz::Descriptor& d : chain.descriptors)
        if ((d.type == fuzz::kDefault && !fuzz::RecordFits(d, file.size())) ||
            (d.type == fuzz::kSelected && !fuzz::EntriesFit(d, file.size())))
            return std::nullopt;
    std::vector<Record> records;
    bool user = false;
    const auto take = [&](std::size_t at, bool isDefault) {
        if (places) places->push_back(at);
        records.push_back({isDefault, FieldText(file, at, 37), FieldText(file, at + kPrs, 13),
                           FieldText(file, at + kQueue, 80), !isDefault && file[at + kFlags] == 1});
    };
    for (const fuzz::Descriptor& d : chain.descriptors) {
        if (d.type == fuzz::kDefault && !user) {
            user = true;
            take(d.offset, true);
        } else if (d.type == fuzz::kSelected) {
            for (std::uint64_t k = 0; k < fuzz::EntryCount(d); ++k) take(d.offset + k * fuzz::kEntry, false);
        }
    }
    return records;
}

std::vector<Record> Taken(const ops::FileInventory& inventory) {
    std::vector<Record> records;
    for (const ops::PrinterRecord& r : inventory.records)
        records.push_back({r.isDefault, std::string(r.name), std::string(r.prs), std::string(r.queue), r.current});
    return records;
}

// The table's listing restated: printers by their upper-cased texts ("/" as "\" in the queue),
// each with the texts of its first record, the files it is the default of, and the files that
// list it among their selectable printers.
std::string ListingOf(const std::vector<std::vector<Record>>& files) {
    struct Printer {
        Record first;
        unsigned long defaults = 0, selectable = 0;
    };
    std::map<std::tuple<std::string, std::string, std::string>, Printer> printers;
    for (const std::vector<Record>& records : files) {
        std::map<std::tuple<std::string, std::string, std::string>, bool> listed;
        for (const Record& r : records) {
            std::string queue = r.queue;
            for (char& c : queue) c = c == '/' ? '\\' : c;
            const auto key =
                std::make_tuple(text::UpperCased(r.name), text::UpperCased(r.prs), text::UpperCased(queue));
            Printer& printer = printers.try_emplace(key, Printer{r}).first->second;
            if (r.isDefault)
                ++printer.defaults;
            else if (!listed[key])
                listed[key] = true, ++printer.selectable;
        }
    }
    text::Lines lines;
    lines.listRaw("\n\r");
    lines.list("%lu setup files, %lu printers:", static_cast<unsigned long>(files.size()),
               static_cast<unsigned long>(printers.size()));
    for (const auto& [key, printer] : printers) {
        lines.list("%s", printer.first.name.c_str());
        lines.list("    %s, %s: default for %lu, selectable for %lu", printer.first.prs.c_str(),
                   printer.first.queue.c_str(), printer.defaults, printer.selectable);
    }
    return lines.text(text::Channel::Listing);
}

// The file with one byte of that field of every record changed: each record is then another
// printer, in the place its printer had in the file before.
Bytes Changed(const Bytes& file, const std::vector<std::size_t>& places, std::size_t field) {
    Bytes changed = file;
    for (const std::size_t at : places) changed[at + field] = changed[at + field] == 'A' ? 'B' : 'A';
    return changed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes fuzzed = fuzz::ToBytes(data, size);
    const Bytes earlier = fuzz::EarlierFile("EARLIER");
    std::vector<std::size_t> places;
    const std::optional<std::vector<Record>> want = RecordsOf(fuzzed, &places);

    const ops::FileInventory fresh = ops::InventoryOf(fuzzed, "B.SET");
    FUZZ_CHECK(fresh.used == want.has_value());
    FUZZ_CHECK(Taken(fresh) == want.value_or(std::vector<Record>{}));
    const std::string line = fresh.outcome.say.text(text::Channel::Listing);
    if (!want) FUZZ_CHECK(line.starts_with("*** B.SET is damaged: ") && fresh.outcome.passedOver);

    // The room of another file, used again, gives the same.
    ops::FileInventory reused;
    ops::InventoryOf(earlier, "A.SET", reused);
    ops::InventoryOf(fuzzed, "B.SET", reused);
    FUZZ_CHECK(reused.used == fresh.used && Taken(reused) == Taken(fresh));
    FUZZ_CHECK(reused.outcome.say.text(text::Channel::Listing) == line);
    FUZZ_CHECK(reused.outcome.passedOver == fresh.outcome.passedOver && reused.outcome.done == fresh.outcome.done);

    // The files in turn: the fuzzed one twice running (its records in the places of the file
    // before), each of its records made another printer by its name, its .PRS file or its queue,
    // and between whole ones.
    const Bytes name = Changed(fuzzed, places, 0), prs = Changed(fuzzed, places, kPrs),
                queue = Changed(fuzzed, places, kQueue);
    ops::PrinterTable table;
    std::vector<std::vector<Record>> counted;
    ops::FileInventory file;
    for (const Bytes* image : {&earlier, &fuzzed, &fuzzed, &name, &prs, &queue, &fuzzed, &earlier}) {
        const std::optional<std::vector<Record>> records = RecordsOf(*image);
        ops::InventoryOf(*image, "C.SET", file);
        FUZZ_CHECK(file.used == records.has_value() && Taken(file) == records.value_or(std::vector<Record>{}));
        table.add(file);
        if (records) counted.push_back(*records);
    }
    text::Lines listing;
    table.list(listing);
    FUZZ_CHECK(listing.text(text::Channel::Listing) == ListingOf(counted));
    return 0;
}
