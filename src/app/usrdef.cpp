// The driver: option letters, screen layout, the modes and their loops over setup files.
#include "app/usrdef.h"

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "app/backout.h"
#include "app/code_page.h"
#include "app/files.h"
#include "app/help.h"
#include "app/inventory.h"
#include "app/nwpsetup.h"
#include "app/status.h"
#include "app/run.h"
#include "format/datafile.h"
#include "format/undo.h"
#include "ops/change.h"
#include "ops/report.h"
#include "store/datafile.h"
#include "store/listing.h"
#include "store/read_ahead.h"
#include "store/setup_file.h"
#include "text/text.h"

namespace usrdef::app {

namespace {

constexpr const char* kMasterSetupFile = "WP{WP}.SET";

// The name a collection keeps the datafile it replaces under.
constexpr const char* kDatafileBackupName = "USRDEF.BAK";

// The console layout: the banner window, then the window everything else is written to.
constexpr int kBannerTop = 2;
constexpr int kBannerBottom = 3;
constexpr int kWindowTop = 4;
constexpr int kWindowBottom = 25;

// A change file holds a line for each printer, queue or .PRS file renamed: a few KiB.
constexpr std::uint64_t kMostChangeFileSize = 16 * 1024 * 1024;

// The line after a mode's heading that says nothing will be written (letter n).
constexpr const char* kPreviewLine = "Preview: nothing will be written.";

constexpr const char* kExplanation =
    "If an exact match cannot be found between the user's choice of Default\n\r"
    "Printer and the printers listed as available in the Printer Selection List,\n\r"
    "the printer with characteristics most closely resembling the user's choice\n\r"
    "will be designated as Default Printer.\n\r\n";

// What the command line asks for; help when an argument is not understood.
struct Options {
    RunMode mode = RunMode::None;
    bool printerOutput = false;
    bool detailListing = false;
    bool preview = false;
    bool trace = false;
    bool help = false;
    std::string inventoryFile;  // letter i: the CSV file, the argument after its switch
};

// The option letters.
constexpr std::string_view kSwitchLetters = "LDCFRSBNTIPQV";

// True for an argument that is a switch rather than a file name: "-" and anything, or "/" and
// option letters only ("/l", where "/tmp/x" is a path).
bool IsSwitch(std::string_view arg) {
    if (arg.empty() || arg[0] == '-') return !arg.empty();
    if (arg[0] != '/' || arg.size() < 2) return false;
    return std::all_of(arg.begin() + 1, arg.end(),
                       [](char c) { return kSwitchLetters.find(text::UpperAscii(c)) != std::string_view::npos; });
}

Options ParseOptions(std::span<const std::string> args) {
    Options options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) {
            options.help = true;
            return options;
        }
        bool inventory = false;  // the switch holds the letter i
        for (std::size_t k = 1; k < arg.size(); ++k) {
            switch (text::UpperAscii(arg[k])) {
                case 'I':
                    options.mode = RunMode::Inventory;
                    inventory = true;
                    break;
                case 'L': options.printerOutput = true; break;
                case 'D': options.detailListing = true; break;
                case 'C': options.mode = RunMode::Collect; break;
                case 'F': options.mode = RunMode::Full; break;
                case 'R': options.mode = RunMode::Report; break;
                case 'S': options.mode = RunMode::Set; break;
                case 'B': options.mode = RunMode::BackOut; break;
                case 'N': options.preview = true; break;
                case 'T': options.trace = true; break;
                // A query letter ends the options: the searched name follows.
                case 'P': options.mode = RunMode::PrinterQuery; return options;
                case 'Q': options.mode = RunMode::QueueQuery; return options;
                case 'V': options.mode = RunMode::PrsQuery; return options;
                default: options.help = true; return options;
            }
        }
        // The inventory's CSV file is the last argument, right after the switch that asks for it.
        if (inventory && options.mode == RunMode::Inventory && i + 2 == args.size() && !IsSwitch(args[i + 1])) {
            options.inventoryFile = args[i + 1];
            return options;
        }
    }
    return options;
}

// The setup files a mode works on, in order: every one, or every one but the master user's.
store::ReadAhead::Source SetupFiles(Run& run, bool usersOnly) {
    std::shared_ptr<store::SetupFileList> list = store::SetupFiles(run.platform.directory);
    return [list, usersOnly]() {
        std::optional<platform::SetupFileName> name = list->next();
        if (usersOnly && name && name->upper == kMasterSetupFile) name = list->next();
        return name;
    };
}

// Resolves upper-cased names against the setup files of the directory, reading the listing in
// step with them: a datafile is written in the listing's order, so one pass finds every name;
// a name that comes before the one asked for last starts the listing again.
class SetupFileFinder {
public:
    explicit SetupFileFinder(platform::Directory& directory) : directory_(directory) {}

    // The setup file of that name; its stored name empty when there is none.  A name whose
    // entry is now a directory gives that entry, so that opening it says why it cannot be
    // used; every other entry the listing passes over is not seen, as if there were none.
    platform::SetupFileName find(const std::string& upper) {
        if (!list_ || upper < lastAsked_) {
            list_ = store::SetupFiles(directory_);
            current_ = list_->next();
        }
        lastAsked_ = upper;
        while (current_ && current_->upper < upper) current_ = list_->next();
        if (current_ && current_->upper == upper) return *current_;
        return {upper, directoryNamed(upper)};
    }

private:
    // The stored name of a directory named upper, else empty.  The entries passed over are
    // looked for once, at the first name the listing lacks.
    std::string directoryNamed(const std::string& upper) {
        if (!directories_) {
            directories_.emplace();
            for (const store::PassedOverEntry& entry : store::PassedOver(directory_))
                if (entry.directory) directories_->emplace(text::UpperCased(entry.stored), entry.stored);
        }
        const auto found = directories_->find(upper);
        return found == directories_->end() ? "" : found->second;
    }

    platform::Directory& directory_;
    std::unique_ptr<store::SetupFileList> list_;
    std::optional<platform::SetupFileName> current_;
    std::string lastAsked_;
    // The directories named like setup files: upper-cased name -> the first stored name.
    std::optional<std::map<std::string, std::string>> directories_;
};

bool Interrupted(Run& run) { return run.platform.signals.pending() != 0; }

// A run that writes setup files makes its undo file before it writes anything (a Full before
// NWPSETUP replaces anyone's default), so that no file is left unwritten for want of its
// record after others were changed.  The undo file reaches the directory only at its first
// record, so a run that then writes no setup file leaves the previous one as it was.  A
// preview makes nothing: it looks only at the entry the undo file would replace.  False, after
// the line that says why, when it cannot be made.
bool UndoFileCanBeMade(Run& run) {
    int error = 0;
    if (run.preview) {
        platform::Directory& directory = run.platform.directory;
        const std::optional<std::string> existing = store::FindFixed(directory, format::kUndoFileName);
        if (!existing) return true;
        const platform::Result<std::unique_ptr<platform::File>> opened = directory.open(*existing, false);
        if (opened) return true;
        error = opened.error();
    } else {
        const platform::Status made = run.undo.open();
        if (made) return true;
        error = made.error();
    }
    // An entry that is no regular file need not have failed a call of the system.
    const std::string reason = error != 0 ? platform::ReasonText(error) : store::kNotRegularFile;
    run.Say("Cannot write %s: %s; nothing was done.", format::kUndoFileName, reason.c_str());
    return false;
}

enum class ChangeStep {
    Continue,     // no change file, or it was ignored, deleted or applied
    CannotOpen,   // accepted but not openable: the run ends with status 255
    Interrupted,  // a signal arrived while waiting for the answer or between files
    NotLocked,    // accepted, but the directory's lock was not had: nothing was changed
    NoUndo,       // accepted, but the undo file cannot be made: nothing was changed
};

// Offers a pending change file and does what the administrator answers.  When it is to be
// applied, lockForChanges is asked first; it says why on the console when it gives false.
ChangeStep RunChangeFileStep(Run& run, const std::function<bool()>& lockForChanges) {
    platform::Platform& platform = run.platform;
    std::optional<std::string> stored = store::FindFixed(platform.directory, ops::kChangeFileName);
    if (!stored) return ChangeStep::Continue;

    run.Text("An USRDEF.CHG Update File exists.  Do you wish to (P)rocess any\r\n");
    run.Text("changes specified in this file or do you wish to (I)gnore the\r\n");
    run.Text("USRDEF.CHG file for this session?\r\n\n");
    run.Text("Please enter (P), (I) or (D)elete File: ");
    char answer = 0;
    while (answer == 0) {
        int key = platform.console.readKey();
        if (key == platform::kInterrupted) return ChangeStep::Interrupted;
        if (key == platform::kEndOfInput) key = 'I';  // nothing to answer with: change nothing
        const char letter = text::UpperAscii(static_cast<char>(key));
        if (letter == 'P' || letter == 'I' || letter == 'D') answer = letter;
    }
    run.Text("\n\n\r");

    // A preview deletes nothing and takes no lock.
    // One that cannot be deleted is offered again at the next run.
    if (answer == 'D' && !run.preview) (void)platform.directory.remove(*stored);
    if (answer != 'P') return ChangeStep::Continue;
    if (!run.preview && !lockForChanges()) return ChangeStep::NotLocked;
    if (!UndoFileCanBeMade(run)) return ChangeStep::NoUndo;

    run.Text("Making global changes as specified in Update File USRDEF.CHG\n\n\r");
    if (run.preview) run.Say(kPreviewLine);
    platform::Result<std::unique_ptr<platform::File>> file = platform.directory.open(*stored, false);
    const platform::Result<std::vector<std::uint8_t>> content =
        file ? store::ReadWhole(**file, kMostChangeFileSize) : platform::Failure{file.error()};
    std::vector<ops::ChangeLine> lines;
    const int error = content.error();
    bool read = static_cast<bool>(content);
    ChangeFileText inCodePage;
    try {
        if (read) {
            // A change file written in UTF-8 is put into the setup files' code page first.
            inCodePage = ChangeFileInCodePage(
                std::string_view(reinterpret_cast<const char*>(content->data()), content->size()), platform.codePage);
            lines = ops::ParseChangeFile(inCodePage.text);
        }
    } catch (const std::bad_alloc&) {
        read = false;  // a change file too large to hold is one that cannot be read
    }
    if (!read) {
        run.Say("Error opening Update File USRDEF.CHG.  Aborting.");
        run.Reason(error);
        return ChangeStep::CannotOpen;
    }
    (void)(*file)->close();  // only read: a failed close loses nothing
    for (const unsigned long number : inCodePage.lackingLines)
        run.Text("Line %lu of USRDEF.CHG has a character that code page %s lacks; it was passed over.\n\r", number,
                 platform::CodePageNumber(platform.codePage));
    run.PassedOver();
    ChangeCounts counts;
    {
        store::ReadAhead files(platform.directory, store::Access::Update, SetupFiles(run, false), {}, true);
        WriteBatch batch(run, files);
        while (std::optional<store::ReadAhead::Next> setup = files.next()) {
            if (platform.signals.pending()) break;  // the files decided so far are finished first
            batch.change(std::move(*setup), lines, counts);
        }
    }
    if (platform.signals.pending()) return ChangeStep::Interrupted;
    if (run.traced()) run.Text("%s", ops::ChangeSummaryLine(counts.records, counts.files).c_str());
    return ChangeStep::Continue;
}

// How a pass over the files ended.
enum class Pass {
    Done,         // it did its work, perhaps with errors about single files
    NoFiles,      // there was nothing to collect: it ends with "Done." and status 3
    Failed,       // it could not do its work at all: the mode ends with status 3
    Interrupted,  // a signal arrived
};

// Collects every user's default into a new datafile.
Pass CollectPass(Run& run) {
    store::ReadAhead::Source source = SetupFiles(run, true);
    std::optional<platform::SetupFileName> first = source();
    run.PassedOver();
    // Collected in the wrong directory, an empty datafile would replace everyone's defaults.
    if (!first) {
        run.Say("No user setup files were found here; USRDEF.DAT was left as it was.");
        return Pass::NoFiles;
    }
    source = [first = std::move(first), rest = std::move(source)]() mutable {
        if (!first) return rest();
        std::optional<platform::SetupFileName> name = std::move(first);
        first.reset();
        return name;
    };
    std::unique_ptr<store::DatafileWriter> datafile;
    if (run.preview) {
        // Nothing is made; a datafile's name that no new one could take fails as it would.
        platform::Directory& directory = run.platform.directory;
        const std::optional<std::string> existing = store::FindFixed(directory, format::kDatafileName);
        if (existing) {
            const platform::Result<std::unique_ptr<platform::File>> opened = directory.open(*existing, false);
            if (!opened) {
                run.Say("Cannot COLLECT.  Error opening file USRDEF.DAT Datafile.");
                run.Reason(opened.error());
                return Pass::Failed;
            }
        }
    } else {
        platform::Result<std::unique_ptr<store::DatafileWriter>> created =
            store::DatafileWriter::Create(run.platform.directory);
        if (!created) {
            run.Say("Cannot COLLECT.  Error opening file USRDEF.DAT Datafile.");
            run.Reason(created.error());
            return Pass::Failed;
        }
        datafile = std::move(*created);
        // The datafile it replaces may hold the only copy of every user's default.
        datafile->keepPrevious(kDatafileBackupName);
    }
    store::ReadAhead files(run.platform.directory, store::Access::Update, std::move(source));
    while (std::optional<store::ReadAhead::Next> file = files.next()) {
        if (Interrupted(run)) return Pass::Interrupted;  // the previous datafile stays as it was
        CollectFile(run, std::move(*file), files, datafile.get());
        if (datafile && datafile->failed()) break;
    }
    // A signal during the last file (while the printer took no more, say) leaves the previous
    // datafile too.
    if (Interrupted(run)) return Pass::Interrupted;
    if (datafile) {
        if (const platform::Status committed = datafile->commit(); !committed) {
            run.Say("Error writing USRDEF.DAT Datafile.");
            run.Reason(committed.error());
            return Pass::Failed;
        }
    }
    return Pass::Done;
}

// Restores every record of the datafile.
Pass RestorePass(Run& run) {
    platform::Directory& directory = run.platform.directory;
    store::DatafileReader::Opening opening = store::DatafileReader::Open(directory);
    if (opening.othersCanChange) {
        // Its records could make the run write any setup file, the master's among them.
        run.Say("Not using %s: others can change it.", format::kDatafileName);
        return Pass::Failed;
    }
    if (!opening.reader) {
        run.Say("Cannot run SET option.  Error opening file USRDEF.DAT Datafile.");
        run.Reason(opening.reader.error());
        return Pass::Failed;
    }
    const std::unique_ptr<store::DatafileReader> datafile = std::move(*opening.reader);

    // A saved name is opened only as one of the setup files of the directory, never as a path.
    SetupFileFinder setupFiles(directory);
    run.PassedOver();

    // The records are read as their files are asked for, which may be ahead of the one being
    // restored; how the datafile ended is said after the last of them.
    std::deque<format::DatafileRecord> records;
    platform::Result<store::DatafileReader::Next> end = store::DatafileReader::Next::End;
    auto source = [&]() -> std::optional<platform::SetupFileName> {
        format::DatafileRecord record;
        end = datafile->next(record);
        if (end != store::DatafileReader::Next::Record) return std::nullopt;
        records.push_back(record);
        std::optional<std::string_view> saved = record.fileName();
        std::string upper = text::UpperCased(
            saved ? *saved
                  : std::string_view(reinterpret_cast<const char*>(record.FileName.data()), record.FileName.size()));
        // The master's file is never looked up, so that nothing of it is opened or read ahead.
        return saved && store::IsPlainDosName(upper) && upper != kMasterSetupFile ? setupFiles.find(upper)
                                                                                  : platform::SetupFileName{upper, ""};
    };

    RestoreCounts counts;
    {
        store::ReadAhead files(directory, store::Access::Update, source, {}, true);
        WriteBatch batch(run, files);
        for (;;) {
            if (Interrupted(run)) {
                batch.flush();  // the records decided so far are finished first
                return Pass::Interrupted;
            }
            std::optional<store::ReadAhead::Next> file = files.next();
            if (!file) break;
            const format::DatafileRecord record = std::move(records.front());
            records.pop_front();
            if (file->name.upper == kMasterSetupFile) {
                // The master's file is handed to every user by NWPSETUP, and only the change
                // pass may write it: a record naming it is no user's default.  The records
                // decided before it are said first, in their order.
                batch.flush();
                run.Say("%s is the master's setup file; it was not restored.", kMasterSetupFile);
                ++counts.notRestored;
                continue;
            }
            batch.restore(std::move(*file), record.printer, counts);
        }
    }
    // Its lines come after the records'.
    if (!end) {
        run.Say("Error reading USRDEF.DAT Datafile.");
        run.Reason(end.error());
    }
    if (end == store::DatafileReader::Next::Partial) run.Say("USRDEF.DAT ends in a partial record; it was ignored.");
    datafile->close();
    if (run.traced()) run.Text("%s", ops::RestoreSummaryLine(counts).c_str());
    return Pass::Done;
}

// The status of a mode whose pass ended so; a signal's status is given by the caller.
int PassStatus(Pass pass) { return pass == Pass::Failed || pass == Pass::NoFiles ? kExitNotDone : kExitDone; }

int CollectMode(Run& run) {
    run.Text("Collect Option:\n\r\n");
    if (run.preview) run.Say(kPreviewLine);
    run.Say("Recording each user's default printer selection in USRDEF.DAT.");
    const Pass pass = CollectPass(run);
    // A collection that found nothing to collect still ends its listing; one that could not
    // make the datafile ends at its message.
    if (pass == Pass::Done || pass == Pass::NoFiles) run.Text("Done.");
    return PassStatus(pass);
}

int SetMode(Run& run) {
    run.Text("Set Option:\n\r\n");
    if (run.preview) run.Say(kPreviewLine);
    run.Say("Restoring all .SET files to their default values as stored in USRDEF.DAT");
    run.Text("%s", kExplanation);
    const Pass pass = RestorePass(run);
    if (pass == Pass::Done) run.Say("Done.");
    return PassStatus(pass);
}

// kExitNotDone when it could not collect, when NWPSETUP did not run (the restore follows all the same),
// when the restore could not open the datafile or when it left a user's file as NWPSETUP left
// it for want of its undo record.
int FullMode(Run& run) {
    run.mode = RunMode::Collect;
    run.Text("Full Option:\n\r\n");
    if (run.preview) run.Say(kPreviewLine);
    run.Say("Now Recording each user's default printer selection in USRDEF.DAT.");
    const Pass collected = CollectPass(run);
    if (collected != Pass::Done) {
        // Nothing collected: NWPSETUP would replace defaults that nothing can restore.
        if (collected == Pass::NoFiles) run.Say("Done.");
        return PassStatus(collected);
    }
    if (Interrupted(run)) return kExitDone;  // stopped before NWPSETUP could replace anyone's default
    if (run.preview) {
        // A restore right after the collection would restore what it has just read: the
        // preview ends with the program that would run, or why none would.
        const platform::NwpSetupSearch search = run.platform.programs.findNwpSetup();
        for (const std::string& line : RefusalLines(search)) run.Text("%s", line.c_str());
        NwpSetupReport report = ReportNwpSetup(search, std::nullopt);
        if (std::optional<std::string> would = WouldRunLine(search)) report.lines.push_back(*would);
        for (const std::string& line : report.lines) run.Text("%s", line.c_str());
        run.Say("Done.");
        return report.status;
    }
    // From here until the restore has finished, the users' own defaults are only in the datafile.
    run.restoreOwed = true;
    NwpSetupReport nwpsetup =
        RunNwpSetup(run.platform.programs, [&run](const std::string& line) { run.platform.console.write(line); });
    if (Interrupted(run)) return kExitDone;
    run.platform.console.clearWindow();
    // Said on the cleared window, where it stays in sight during the restore.
    for (const std::string& line : nwpsetup.lines) run.platform.console.write(line);
    run.mode = RunMode::Set;
    run.Say("Now restoring all .SET files to their default values as stored in USRDEF.DAT");
    run.Text("%s", kExplanation);
    const unsigned long refusedBefore = run.undoRefused;
    const Pass restored = RestorePass(run);
    if (restored != Pass::Done) return restored == Pass::Failed ? kExitNotDone : nwpsetup.status;
    run.restoreOwed = false;
    // Users whose files could not be restored are left on what NWPSETUP gave them.
    const bool allRestored = run.undoRefused == refusedBefore;
    if (!allRestored) run.Say("The saved defaults are in USRDEF.DAT: run usrdef -s to restore them.");
    run.Say("Done.");
    return allRestored ? nwpsetup.status : kExitNotDone;
}

void ReportMode(Run& run) {
    run.listing = true;
    run.Text("Report Option:\n\r\n");
    // A file's report is made of its image alone: on the workers, for the files read ahead,
    // unless a preview shows files as its change pass would have left them.
    store::ReadAhead::Prepare prepare;
    if (!run.preview || run.previewed.empty())
        prepare = [pageEnd = run.printerOutput](const platform::SetupFileName& name,
                                                std::span<const std::uint8_t> image,
                                                text::Lines& say) { ops::ListReport(say, image, name.upper, pageEnd); };
    store::ReadAhead files(run.platform.directory, store::Access::ReadOnly, SetupFiles(run, true), std::move(prepare));
    while (std::optional<store::ReadAhead::Next> file = files.next()) {
        if (Interrupted(run)) return;
        ReportFile(run, std::move(*file), files);
    }
    run.Say("Done.");
}

// The three queries; 1 when the argument count is wrong.
int QueryMode(Run& run, std::span<const std::string> args) {
    struct Query {
        const char* syntax;
        const char* heading;
        const char* listing;
    };
    static constexpr Query kPrinter{"Syntax is USRDEF [-L] -P <Printer Name>\n\r", "'P' Option:\n\r\n",
                                    "List of all .SET files defaulting to Printer %s\n\r\n"};
    static constexpr Query kQueue{"Syntax is USRDEF [-L] -Q <Queue Name>\n\r", "'Q' Option:\n\r\n",
                                  "List of all .SET files defaulting to QUEUE %s\n\r\n"};
    static constexpr Query kPrs{"Syntax is USRDEF [-L] -V <.PRS Name>\n\r", "'V' Option:\n\r\n",
                                "List of all .SET files defaulting to .PRS File %s\n\r\n"};
    const Query& query = run.mode == RunMode::PrinterQuery ? kPrinter : run.mode == RunMode::QueueQuery ? kQueue : kPrs;
    const ops::QueryKind kind = run.mode == RunMode::PrinterQuery ? ops::QueryKind::Printer
                                : run.mode == RunMode::QueueQuery ? ops::QueryKind::Queue
                                                                  : ops::QueryKind::Prs;

    if (args.size() != (run.printerOutput ? 4u : 3u)) {
        run.Text("%s", query.syntax);
        return kExitUsage;
    }
    run.Text("%s", query.heading);
    run.listing = true;
    // A name typed in UTF-8 is searched in the code page; one with a character the code page
    // lacks is searched as given.
    std::string searched = text::UpperCased(platform::ToCodePage(args.back(), run.platform.codePage).bytes);
    run.Text(query.listing, searched.c_str());
    store::ReadAhead files(run.platform.directory, store::Access::Update, SetupFiles(run, true));
    while (std::optional<store::ReadAhead::Next> file = files.next()) {
        if (Interrupted(run)) return kExitDone;
        QueryFile(run, std::move(*file), files, kind, searched);
    }
    if (run.printerOutput) run.platform.printer.write("\r\f");
    run.Say("Done.");
    return kExitDone;
}

int Dispatch(Run& run, std::span<const std::string> args) {
    switch (run.mode) {
        case RunMode::None: return kExitDone;
        case RunMode::Report: ReportMode(run); return kExitDone;
        case RunMode::Collect: return CollectMode(run);
        case RunMode::Set: return SetMode(run);
        case RunMode::Full: return FullMode(run);
        case RunMode::PrinterQuery:
        case RunMode::QueueQuery:
        case RunMode::PrsQuery: return QueryMode(run, args);
        case RunMode::BackOut: return BackOutMode(run);
        case RunMode::Inventory: return InventoryMode(run);
    }
    return kExitDone;
}

// The status of a run that a signal ended.
int InterruptedStatus(Run& run) {
    if (run.restoreOwed)
        run.Say("Interrupted. The saved defaults are in USRDEF.DAT: run usrdef -s to restore them.");
    else
        run.Say("Interrupted.");
    return kExitSignalBase + run.platform.signals.pending();
}

// The modes that write setup files or the datafile.  The change pass writes too, whatever the
// mode: it asks for the lock itself once the change file is accepted.
bool ModeWrites(RunMode mode) {
    return mode == RunMode::Collect || mode == RunMode::Set || mode == RunMode::Full || mode == RunMode::BackOut;
}

// Takes the directory's lock before a run changes any file in it, so that two runs never
// write the same files at once.  The lock is not waited for: false, after the line that says
// why, when another run holds it or it cannot be taken; the run then ends having done nothing.
bool LockForChanges(Run& run) {
    platform::DirectoryLock lock = run.platform.directory.lockForChanges();
    switch (lock.state) {
        case platform::LockState::Held: return true;
        case platform::LockState::Busy:
            run.Say("Another usrdef run is changing this directory; nothing was done.");
            return false;
        case platform::LockState::OthersCanChange:
            run.Say("Not using %s: others can change it; nothing was done.", platform::kLockFileName);
            return false;
        case platform::LockState::Failed: break;
    }
    run.Say("Cannot lock %s: %s; nothing was done.", platform::kLockFileName, lock.reason.c_str());
    return false;
}

}  // namespace

int Main(std::span<const std::string> args, platform::Platform& platform) {
    Run run(platform);
    Options options = ParseOptions(args);
    if (args.size() < 2 || options.help) {
        if (!ShowHelp(platform.console)) return InterruptedStatus(run);
        return kExitUsage;
    }
    run.mode = options.mode;
    run.printerOutput = options.printerOutput;
    run.detailListing = options.detailListing;
    run.preview = options.preview;
    run.trace = options.trace;
    run.inventoryFile = options.inventoryFile;

    platform::Console& console = platform.console;
    console.clearScreen();
    console.setWindow(kBannerTop, kBannerBottom);
    console.clearWindow();
    console.writeBanner(BannerText());
    console.setWindow(kWindowTop, kWindowBottom);
    console.clearWindow();

    // A mode that writes takes the lock before the change-file offer, so that a refused run
    // neither asks nor changes anything; any other run asks for it once the change file is accepted.
    // A preview changes nothing and takes none.
    if (ModeWrites(run.mode) && !run.preview && !LockForChanges(run)) return kExitNotDone;
    if ((run.mode == RunMode::Set || run.mode == RunMode::Full) && !UndoFileCanBeMade(run)) return kExitNotDone;
    // A back-out is not offered the change file: it puts back what the last run wrote.
    if (run.mode != RunMode::BackOut) {
        switch (RunChangeFileStep(run, [&run] { return LockForChanges(run); })) {
            case ChangeStep::Continue: break;
            case ChangeStep::CannotOpen: return kExitCannotOpenChangeFile;
            case ChangeStep::Interrupted: return InterruptedStatus(run);
            case ChangeStep::NotLocked:
            case ChangeStep::NoUndo: return kExitNotDone;
        }
    }

    if (run.printerOutput) run.Text("Sending output to LPT1:\n\r\n");
    int status = Dispatch(run, args);
    // A file left as it was for want of its undo record is work the run did not do.
    if (run.undoRefused > 0 && status == 0) status = kExitNotDone;

    const bool interruptedInMode = Interrupted(run);
    if (interruptedInMode) status = InterruptedStatus(run);
    std::optional<std::string> failure = platform.printer.finish();
    // A signal while the run waits for the print command ends the run as interrupted too.
    if (!interruptedInMode && Interrupted(run)) status = InterruptedStatus(run);
    if (failure) {
        console.endLine();
        console.write(*failure);
        if (!Interrupted(run)) status = kExitOutputFailed;
    }
    if (!console.finishOutput() && !Interrupted(run)) status = kExitOutputFailed;
    return status;
}

}  // namespace usrdef::app
