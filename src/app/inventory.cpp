// The inventory mode: one read-only pass over every setup file, the master's included.
#include "app/inventory.h"

#include <algorithm>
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
        for (const ops::PrinterRecord& record : inventory.records) {
            pending_ += fileField_;
            pending_ += record.isDefault ? ",default," : ",selectable,";
            ops::AddCsvField(pending_, utf8(record.name));
            pending_ += ',';
            ops::AddCsvField(pending_, utf8(record.prs));
            pending_ += ',';
            ops::AddCsvField(pending_, utf8(record.queue));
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
    // next text is converted, which is once it is added).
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

    std::unique_ptr<platform::NewFile> file_;
    platform::CodePage page_;
    std::string pending_;
    std::string fileField_;  // the first field of the file's rows
    std::string converted_;  // a text converted into UTF-8, until it is added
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
    std::string name;
    ops::FileInventory inventory;
    const std::function<void(std::span<const std::uint8_t>)> read = [&](std::span<const std::uint8_t> image) {
        ops::InventoryOf(image, name, inventory);
        run.Say(inventory.outcome.say);
        printers.add(inventory);
        if (csv && inventory.used) csv->add(name, inventory);
    };
    store::ReadAhead files(directory, store::Access::ReadOnly, EverySetupFile(directory));
    while (std::optional<store::ReadAhead::Next> file = files.next()) {
        if (run.platform.signals.pending() != 0) return kExitDone;  // the CSV file is not put in place
        name = file->name.upper;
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
