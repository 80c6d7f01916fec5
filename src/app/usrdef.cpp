// The driver: option letters, screen layout, the modes and their loops over setup files.
#include "app/usrdef.h"

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <new>
#include <optional>

#include "app/files.h"
#include "app/help.h"
#include "app/nwpsetup.h"
#include "app/run.h"
#include "format/datafile.h"
#include "ops/change.h"
#include "store/datafile.h"
#include "store/read_ahead.h"
#include "store/setup_file.h"
#include "text/text.h"

namespace usrdef::app {

namespace {

constexpr const char* kMasterSetupFile = "WP{WP}.SET";

// The console layout: the banner window, then the window everything else is written to.
constexpr int kBannerTop = 2;
constexpr int kBannerBottom = 3;
constexpr int kWindowTop = 4;
constexpr int kWindowBottom = 25;

// Exit statuses besides 0: help or a wrong query, a failed printer, a change file that
// could not be opened, a signal (this plus the signal's number), a mode that could not work.
constexpr int kHelpStatus = 1;
constexpr int kPrinterFailedStatus = 2;
constexpr int kCannotOpenChangeFileStatus = 255;
constexpr int kSignalStatusBase = 128;
constexpr int kNotDone = 3;  // the status of a mode that could not do its work at all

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
    bool help = false;
};

Options ParseOptions(std::span<const std::string> args) {
    Options options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) {
            options.help = true;
            return options;
        }
        for (std::size_t k = 1; k < arg.size(); ++k) {
            switch (text::UpperAscii(arg[k])) {
                case 'L': options.printerOutput = true; break;
                case 'D': options.detailListing = true; break;
                case 'C': options.mode = RunMode::Collect; break;
                case 'F': options.mode = RunMode::Full; break;
                case 'R': options.mode = RunMode::Report; break;
                case 'S': options.mode = RunMode::Set; break;
                // A query letter ends the options: the searched name follows.
                case 'P': options.mode = RunMode::PrinterQuery; return options;
                case 'Q': options.mode = RunMode::QueueQuery; return options;
                case 'V': options.mode = RunMode::PrsQuery; return options;
                default: options.help = true; return options;
            }
        }
    }
    return options;
}

// The setup files a mode works on, in order: every one, or every one but the master user's.
store::ReadAhead::Source SetupFiles(Run& run, bool usersOnly) {
    std::shared_ptr<platform::SetupFileList> list = run.platform.directory.setupFiles();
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

    // The setup file of that name; its stored name empty when there is none.
    platform::SetupFileName find(const std::string& upper) {
        if (!list_ || upper < lastAsked_) {
            list_ = directory_.setupFiles();
            current_ = list_->next();
        }
        lastAsked_ = upper;
        while (current_ && current_->upper < upper) current_ = list_->next();
        if (current_ && current_->upper == upper) return *current_;
        return {upper, ""};
    }

private:
    platform::Directory& directory_;
    std::unique_ptr<platform::SetupFileList> list_;
    std::optional<platform::SetupFileName> current_;
    std::string lastAsked_;
};

bool Interrupted(Run& run) { return run.platform.signals.pending() != 0; }

enum class ChangeStep {
    Continue,     // no change file, or it was ignored, deleted or applied
    CannotOpen,   // accepted but not openable: the run ends with status 255
    Interrupted,  // a signal arrived while waiting for the answer or between files
    NotLocked,    // accepted, but the directory's lock was not had: nothing was changed
};

// Offers a pending change file and does what the administrator answers.  When it is to be
// applied, lockForChanges is asked first; it says why on the console when it gives false.
ChangeStep RunChangeFileStep(Run& run, const std::function<bool()>& lockForChanges) {
    platform::Platform& platform = run.platform;
    std::optional<std::string> stored = platform.directory.findFixed(ops::kChangeFileName);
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

    if (answer == 'D') platform.directory.remove(*stored);
    if (answer != 'P') return ChangeStep::Continue;
    if (!lockForChanges()) return ChangeStep::NotLocked;

    run.Text("Making global changes as specified in Update File USRDEF.CHG\n\n\r");
    std::unique_ptr<platform::File> file = platform.directory.open(*stored, false);
    std::vector<std::uint8_t> content;
    std::vector<ops::ChangeLine> lines;
    bool read = file && store::ReadWhole(*file, content);
    try {
        if (read)
            lines = ops::ParseChangeFile(std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
    } catch (const std::bad_alloc&) {
        read = false;  // a change file too large to hold is one that cannot be read
    }
    if (!read) {
        run.Say("Error opening Update File USRDEF.CHG.  Aborting.");
        return ChangeStep::CannotOpen;
    }
    file->close();
    store::ReadAhead files(platform.directory, store::Access::Update, SetupFiles(run, false));
    while (std::optional<store::ReadAhead::Next> setup = files.next()) {
        if (platform.signals.pending()) return ChangeStep::Interrupted;
        ChangeOpenedFile(run, std::move(*setup), lines);
    }
    return ChangeStep::Continue;
}

// Collects every user's default into a new datafile.  False when the mode must end here:
// the datafile could not be made or written, or a signal arrived.
bool CollectPass(Run& run) {
    std::unique_ptr<store::DatafileWriter> datafile = store::DatafileWriter::Create(run.platform.directory);
    if (!datafile) {
        run.Say("Cannot COLLECT.  Error opening file USRDEF.DAT Datafile.");
        return false;
    }
    store::ReadAhead files(run.platform.directory, store::Access::Update, SetupFiles(run, true));
    while (std::optional<store::ReadAhead::Next> file = files.next()) {
        if (Interrupted(run)) return false;  // the previous datafile stays as it was
        CollectOpenedFile(run, std::move(*file), &files, *datafile);
        if (datafile->failed()) break;
    }
    if (!datafile->commit()) {
        run.Say("Error writing USRDEF.DAT Datafile.");
        return false;
    }
    return true;
}

// Restores every record of the datafile.  False when the datafile cannot be opened or a
// signal arrived.
bool RestorePass(Run& run) {
    platform::Directory& directory = run.platform.directory;
    std::unique_ptr<store::DatafileReader> datafile = store::DatafileReader::Open(directory);
    if (!datafile) {
        run.Say("Cannot run SET option.  Error opening file USRDEF.DAT Datafile.");
        return false;
    }

    // A saved name is opened only as one of the setup files of the directory, never as a path.
    SetupFileFinder setupFiles(directory);

    // The records are read as their files are asked for, which may be ahead of the one being
    // restored; how the datafile ended is said after the last of them.
    std::deque<format::DatafileRecord> records;
    store::DatafileReader::Next end = store::DatafileReader::Next::End;
    auto source = [&]() -> std::optional<platform::SetupFileName> {
        format::DatafileRecord record;
        end = datafile->next(record);
        if (end != store::DatafileReader::Next::Record) return std::nullopt;
        records.push_back(record);
        std::optional<std::string_view> saved = record.fileName();
        std::string upper = text::UpperCased(
            saved ? *saved : std::string_view(reinterpret_cast<const char*>(record.FileName.data()), record.FileName.size()));
        return saved && platform::isPlainDosName(upper) ? setupFiles.find(upper) : platform::SetupFileName{upper, ""};
    };
    store::ReadAhead files(directory, store::Access::Update, source);
    for (;;) {
        if (Interrupted(run)) return false;
        std::optional<store::ReadAhead::Next> file = files.next();
        if (!file) break;
        const format::DatafileRecord record = std::move(records.front());
        records.pop_front();
        RestoreOpenedFile(run, std::move(*file), record.printer);
    }
    if (end == store::DatafileReader::Next::Failed) run.Say("Error reading USRDEF.DAT Datafile.");
    if (end == store::DatafileReader::Next::Partial) run.Say("USRDEF.DAT ends in a partial record; it was ignored.");
    datafile->close();
    return true;
}

void CollectMode(Run& run) {
    run.Text("Collect Option:\n\r\n");
    run.Say("Recording each user's default printer selection in USRDEF.DAT.");
    if (CollectPass(run)) run.Text("Done.");
}

void SetMode(Run& run) {
    run.Text("Set Option:\n\r\n");
    run.Say("Restoring all .SET files to their default values as stored in USRDEF.DAT");
    run.Text("%s", kExplanation);
    if (RestorePass(run)) run.Say("Done.");
}

// 3 when NWPSETUP did not run; the restore follows all the same.
int FullMode(Run& run) {
    run.mode = RunMode::Collect;
    run.Text("Full Option:\n\r\n");
    run.Say("Now Recording each user's default printer selection in USRDEF.DAT.");
    if (!CollectPass(run)) return 0;
    if (Interrupted(run)) return 0;  // stopped before NWPSETUP could replace anyone's default
    // From here until the restore has finished, the users' own defaults are only in the datafile.
    run.restoreOwed = true;
    NwpSetupReport nwpsetup =
        RunNwpSetup(run.platform.programs, [&run](const std::string& line) { run.platform.console.write(line); });
    if (Interrupted(run)) return 0;
    run.platform.console.clearWindow();
    // Said on the cleared window, where it stays in sight during the restore.
    for (const std::string& line : nwpsetup.lines) run.platform.console.write(line);
    run.mode = RunMode::Set;
    run.Say("Now restoring all .SET files to their default values as stored in USRDEF.DAT");
    run.Text("%s", kExplanation);
    if (!RestorePass(run)) return nwpsetup.status;
    run.restoreOwed = false;
    run.Say("Done.");
    return nwpsetup.status;
}

void ReportMode(Run& run) {
    run.Text("Report Option:\n\r\n");
    store::ReadAhead files(run.platform.directory, store::Access::ReadOnly, SetupFiles(run, true));
    while (std::optional<store::ReadAhead::Next> file = files.next()) {
        if (Interrupted(run)) return;
        ReportOpenedFile(run, std::move(*file), &files);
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
    const Query& query = run.mode == RunMode::PrinterQuery ? kPrinter
                         : run.mode == RunMode::QueueQuery ? kQueue
                                                           : kPrs;
    const ops::QueryKind kind = run.mode == RunMode::PrinterQuery ? ops::QueryKind::Printer
                                : run.mode == RunMode::QueueQuery ? ops::QueryKind::Queue
                                                                  : ops::QueryKind::Prs;

    if (args.size() != (run.printerOutput ? 4u : 3u)) {
        run.Text("%s", query.syntax);
        return kHelpStatus;
    }
    run.Text("%s", query.heading);
    std::string searched = text::UpperCased(args.back());
    run.Text(query.listing, searched.c_str());
    store::ReadAhead files(run.platform.directory, store::Access::Update, SetupFiles(run, true));
    while (std::optional<store::ReadAhead::Next> file = files.next()) {
        if (Interrupted(run)) return 0;
        QueryOpenedFile(run, std::move(*file), &files, kind, searched);
    }
    if (run.printerOutput) run.platform.printer.write("\r\f");
    run.Say("Done.");
    return 0;
}

int Dispatch(Run& run, std::span<const std::string> args) {
    switch (run.mode) {
        case RunMode::None: return 0;
        case RunMode::Report: ReportMode(run); return 0;
        case RunMode::Collect: CollectMode(run); return 0;
        case RunMode::Set: SetMode(run); return 0;
        case RunMode::Full: return FullMode(run);
        case RunMode::PrinterQuery:
        case RunMode::QueueQuery:
        case RunMode::PrsQuery: return QueryMode(run, args);
    }
    return 0;
}

// The status of a run that a signal ended.
int InterruptedStatus(Run& run) {
    if (run.restoreOwed)
        run.Say("Interrupted. The saved defaults are in USRDEF.DAT: run usrdef -s to restore them.");
    else
        run.Say("Interrupted.");
    return kSignalStatusBase + run.platform.signals.pending();
}

// The modes that write setup files or the datafile.  The change pass writes too, whatever the
// mode: it asks for the lock itself once the change file is accepted.
bool ModeWrites(RunMode mode) { return mode == RunMode::Collect || mode == RunMode::Set || mode == RunMode::Full; }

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
        return kHelpStatus;
    }
    run.mode = options.mode;
    run.printerOutput = options.printerOutput;
    run.detailListing = options.detailListing;

    platform::Console& console = platform.console;
    console.clearScreen();
    console.setWindow(kBannerTop, kBannerBottom);
    console.clearWindow();
    console.writeBanner(BannerText());
    console.setWindow(kWindowTop, kWindowBottom);
    console.clearWindow();

    // A mode that writes takes the lock before the change-file offer, so that a refused run
    // neither asks nor changes anything; any other run asks for it once the change file is accepted.
    if (ModeWrites(run.mode) && !LockForChanges(run)) return kNotDone;
    switch (RunChangeFileStep(run, [&run] { return LockForChanges(run); })) {
        case ChangeStep::Continue: break;
        case ChangeStep::CannotOpen: return kCannotOpenChangeFileStatus;
        case ChangeStep::Interrupted: return InterruptedStatus(run);
        case ChangeStep::NotLocked: return kNotDone;
    }

    if (run.printerOutput) run.Text("Sending output to LPT1:\n\r\n");
    int status = Dispatch(run, args);

    if (Interrupted(run)) status = InterruptedStatus(run);
    if (std::optional<std::string> failure = platform.printer.finish()) {
        console.endLine();
        console.write(*failure);
        if (!Interrupted(run)) status = kPrinterFailedStatus;
    }
    if (!console.finishOutput() && !Interrupted(run)) status = 2;
    return status;
}

}  // namespace usrdef::app
