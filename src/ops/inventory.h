// The inventory: every printer record of every setup file, the distinct printers of the
// network with how many users default to and may select each, and the records as CSV rows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "format/records.h"
#include "ops/outcome.h"

namespace usrdef::ops {

// One printer record of a setup file, its texts as the file stores them: views of the image the
// record was read from, valid while that image is.
struct PrinterRecord {
    bool isDefault = false;  // the Default Printer; else an entry of Selected Printers
    std::string_view name;
    std::string_view prs;
    std::string_view queue;  // NetPATH
    bool current = false;    // a selectable entry marked as the current one
};

// What the inventory takes from one setup file.
struct FileInventory {
    Outcome outcome;                     // its lines: why it was passed over, or what is odd about its default
    bool used = false;                   // whole: its records count
    std::vector<PrinterRecord> records;  // in the walk's order
};

// Reads the records of one file (their texts views of image): the first Default Printer (the user's, as the collection
// takes it) and every entry of every Selected Printers packet.  A damaged file is passed over
// with the report's line; a file without a default, or whose default is none of its own
// selectable printers (compared as the restore's exact match compares them), gets its line.
FileInventory InventoryOf(std::span<const std::uint8_t> image, const std::string& fileName);
// The same into `file`, whose room is used again: file after file then costs no allocation.
void InventoryOf(std::span<const std::uint8_t> image, const std::string& fileName, FileInventory& file);

// The distinct printers of the files added: memory grows with the printers, not the files.
class PrinterTable {
public:
    // Counts the records of a file that was used.
    void add(const FileInventory& file);
    // The blank line, the count line and two lines for each printer, in the order of their
    // upper-cased name, .PRS file and queue.
    void list(text::Lines& say) const;

private:
    struct Entry {
        std::string name;  // as the first record that holds it stores them
        std::string prs;
        std::string queue;
        unsigned long defaultFor = 0;
        unsigned long selectableFor = 0;
        unsigned long selectableIn = 0;  // the last file counted in selectableFor (its number)

        bool spelledAs(const PrinterRecord& record) const {
            return record.name == name && record.prs == prs && record.queue == queue;
        }
    };
    // The places of a file's first records whose printers are remembered for the next file.
    static constexpr std::size_t kRememberedPlaces = 64;
    // The entry of the record's printer, made when it is new.
    Entry& entryOf(const PrinterRecord& record);

    // By key: the upper-cased name, .PRS file and queue ("/" made "\"), each ended by a NUL.
    // No text holds one, so the keys sort in the order of their name, then .PRS file, then
    // queue.  The key of a record is made in key_, whose room is used again: a printer met
    // before costs no allocation.
    std::unordered_map<std::string, Entry> printers_;
    std::vector<Entry*> lastPlaces_;  // the printers of the last file's first records
    std::string key_;
    unsigned long files_ = 0;
};

// Adds a CSV field to out as written: a leading apostrophe when it starts with "=", "+", "-",
// "@", a tab or a CR (a spreadsheet would take it for a formula), then enclosed in double
// quotes, its own doubled, when it holds a comma, a double quote, a CR or an LF.  Added to out,
// without a string of its own, a row costs no allocation once out has grown.
void AddCsvField(std::string& out, std::string_view text);
// A CSV row of these fields, ended with CR LF, added to out.
void AddCsvRow(std::string& out, std::initializer_list<std::string_view> fields);

}  // namespace usrdef::ops
