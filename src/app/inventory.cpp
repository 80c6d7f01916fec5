// The inventory mode: one read-only pass over every setup file, the master's included.
#include "app/inventory.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/files.h"
#include "app/status.h"
#include "ops/inventory.h"
#include "store/listing.h"
#include "store/read_ahead.h"
#include "text/text.h"

namespace usrdef::app {

namespace {

// The CSV is sent to its file in pieces of about this size, so that its memory stays flat
// however many users the network has.
constexpr std::size_t kCsvPiece = 64 * 1024;

// Why a name of the current directory is not to be replaced by the CSV, or null: the setup
// files and the program's own files are never written by an inventory.
const char* OwnName(std::string_view name) {
    const std::string upper = text::UpperCased(name);
    constexpr std::string_view kSetupEnd = ".SET";
    constexpr std::string_view kOwnStart = "USRDEF.";
    if (upper.size() >= kSetupEnd.size() &&
        upper.compare(upper.size() - kSetupEnd.size(), kSetupEnd.size(), kSetupEnd) == 0)
        return "it is a setup file";
    if (upper.rfind(kOwnStart, 0) == 0) return "it is one of usrdef's own files";
    return nullptr;
}

// The CSV file, written as the files are read and put in place when whole.
class CsvFile {
public:
    CsvFile(std::unique_ptr<platform::NewFile> file, platform::CodePage page) : file_(std::move(file)), page_(page) {
        ops::AddCsvRow(pending_, {"file", "record", "name", "prs", "queue", "current"});
    }

    void add(const std::string& fileName, const ops::FileInventory& inventory) {
        // The row's first field is the file's, the same on each of its rows: made once.  The
        // words between the texts need no guard nor quotes.
        fileField_.clear();
        ops::AddCsvField(fileField_, utf8(fileName));
        for (std::size_t i = 0; i < inventory.records.size(); ++i) {
            const ops::PrinterRecord& record = inventory.records[i];
            pending_ += fileField_;
            pending_ += record.isDefault ? ",default," : ",selectable,";
            if (i < places_.size()) {
                pending_ += places_[i].fieldsOf(record, *this);
            } else {
                PrinterFields fields;
                pending_ += fields.fieldsOf(record, *this);
            }
            pending_ += record.isDefault ? ",\r\n" : record.current ? ",yes\r\n" : ",no\r\n";
        }
        if (pending_.size() >= kCsvPiece) send();
    }

    // The system's error when the file could not be written whole and put in place, else 0
    // (a failure of no call of the system gives EIO).
    int commit() {
        send();
        const platform::Status committed = written_ ? file_->commit() : written_;
        if (committed) return 0;
        return committed.error() != 0 ? committed.error() : EIO;
    }

private:
    // The text in UTF-8: itself where it is ASCII (most names), else converted (valid until the
    // next text is converted).
    std::string_view utf8(std::string_view text) {
        if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            return text;
        converted_ = platform::FromCodePage(text, page_);
        return converted_;
    }

    void send() {
        if (written_ && !pending_.empty()) {
            const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(pending_.data()),
                                                      pending_.size());
            written_ = file_->writeAt(end_, bytes);
            end_ += pending_.size();
        }
        pending_.clear();
    }

    // The name, .PRS file and queue fields of a row, made of a record's texts and kept for the
    // record in the same place of the next file: the files of a network are mostly copies of
    // one another, and a record with the same texts has the same fields.
    struct PrinterFields {
        std::string name, prs, queue;  // the texts they were made of
        std::string fields;            // as written, with the commas between them
        bool made = false;

        const std::string& fieldsOf(const ops::PrinterRecord& record, CsvFile& csv) {
            if (made && record.name == name && record.prs == prs && record.queue == queue) return fields;
            name.assign(record.name);
            prs.assign(record.prs);
            queue.assign(record.queue);
            fields.clear();
            ops::AddCsvField(fields, csv.utf8(record.name));
            fields += ',';
            ops::AddCsvField(fields, csv.utf8(record.prs));
            fields += ',';
            ops::AddCsvField(fields, csv.utf8(record.queue));
            made = true;
            return fields;
        }
    };
    // The places of a file's first records whose fields are kept.
    static constexpr std::size_t kRememberedPlaces = 64;

    std::unique_ptr<platform::NewFile> file_;
    platform::CodePage page_;
    std::string pending_;
    std::string fileField_;  // the first field of the file's rows
    std::string converted_;  // a text converted into UTF-8, until it is added
    std::array<PrinterFields, kRememberedPlaces> places_;
    std::uint64_t end_ = 0;
    platform::Status written_;  // success, or why the first write that failed did
};

// The listing of every setup file in order, the master's included.
store::ReadAhead::Source EverySetupFile(platform::Directory& directory) {
    std::shared_ptr<store::SetupFileList> list = store::SetupFiles(directory);
    return [list]() { return list->next(); };
}

}  // namespace

int InventoryMode(Run& run) {
    run.listing = true;
    run.Text("Inventory Option:\n\r\n");
    platform::Directory& directory = run.platform.directory;
    std::optional<CsvFile> csv;
    if (!run.inventoryFile.empty()) {
        const char* refused = nullptr;
        platform::Result<std::unique_ptr<platform::NewFile>> file =
            directory.createAt(run.inventoryFile, [&refused](std::string_view name) {
                refused = OwnName(name);
                return refused == nullptr;
            });
        if (!file) {
            const int error = file.error();
            const std::string reason = refused      ? refused
                                       : error != 0 ? platform::ReasonText(error)
                                                    : store::kNotRegularFile;
            run.Say("Cannot write %s: %s; nothing was written.", run.inventoryFile.c_str(), reason.c_str());
            return kExitNotDone;
        }
        csv.emplace(std::move(*file), run.platform.codePage);
    }

    ops::PrinterTable printers;
    // The name, the records and the step are made once and used for file after file, so that
    // a file costs no allocation of its own.
    struct Step {
        Run& run;
        ops::PrinterTable& printers;
        std::optional<CsvFile>& csv;
        std::string name{};
        ops::FileInventory inventory{};
    } step{run, printers, csv};
    const std::function<void(std::span<const std::uint8_t>)> read = [&step](std::span<const std::uint8_t> image) {
        ops::InventoryOf(image, step.name, step.inventory);
        step.run.Say(step.inventory.outcome.say);
        step.printers.add(step.inventory);
        if (step.csv && step.inventory.used) step.csv->add(step.name, step.inventory);
    };
    store::ReadAhead files(directory, store::Access::ReadOnly, EverySetupFile(directory));
    while (std::optional<store::ReadAhead::Next> file = files.next()) {
        if (run.platform.signals.pending() != 0) return kExitDone;  // the CSV file is not put in place
        step.name = file->name.upper;
        ReadFile(run, std::move(*file), files, read);
    }
    if (run.platform.signals.pending() != 0) return kExitDone;
    text::Lines listing;
    printers.list(listing);
    run.Say(listing);
    if (run.printerOutput) run.platform.printer.write("\r\f");
    if (csv) {
        if (const int error = csv->commit(); error != 0) {
            run.Say("Cannot write %s: %s; nothing was written.", run.inventoryFile.c_str(),
                    platform::ReasonText(error).c_str());
            return kExitNotDone;
        }
    }
    run.Say("Done.");
    return kExitDone;
}

}  // namespace usrdef::app
