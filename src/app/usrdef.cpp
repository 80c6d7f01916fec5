// The driver: option letters, screen layout, the modes and their loops over setup files.
#include "app/usrdef.h"

#include <algorithm>
#include <array>
#include <optional>

#include "app/backout.h"
#include "app/help.h"
#include "app/nwpsetup.h"
#include "app/run.h"
#include "change/change_file.h"
#include "defaults/collect.h"
#include "defaults/restore.h"
#include "reports/reports.h"

namespace usrdef::app {

namespace {

constexpr const char* kMasterSetupFile = "WP{WP}.SET";

// The name a collection keeps the datafile it replaces under.
constexpr const char* kDatafileBackupName = "USRDEF.BAK";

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
    bool preview = false;
    bool trace = false;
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
            char letter = arg[k];
            if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
            switch (letter) {
                case 'l': options.printerOutput = true; break;
                case 'd': options.detailListing = true; break;
                case 'c': options.mode = RunMode::Collect; break;
                case 'f': options.mode = RunMode::Full; break;
                case 'r': options.mode = RunMode::Report; break;
                case 's': options.mode = RunMode::Set; break;
                case 'b': options.mode = RunMode::BackOut; break;
                case 'n': options.preview = true; break;
                case 't': options.trace = true; break;
                // A query letter ends the options: the searched name follows.
                case 'p': options.mode = RunMode::PrinterQuery; return options;
                case 'q': options.mode = RunMode::QueueQuery; return options;
                case 'v': options.mode = RunMode::PrsQuery; return options;
                default: options.help = true; return options;
            }
        }
    }
    return options;
}

// The setup files a mode works on: every one but the master user's.
std::vector<platform::SetupFileName> UserSetupFiles(Run& run) {
    std::vector<platform::SetupFileName> files = run.platform.directory.setupFiles();
    std::erase_if(files, [](const platform::SetupFileName& name) { return name.upper == kMasterSetupFile; });
    return files;
}

bool Interrupted(Run& run) { return run.platform.signals.pending() != 0; }

// How a pass over the files ended.
enum class Pass {
    Done,         // it did its work, perhaps with errors about single files
    NoFiles,      // there was nothing to collect: it ends with "Done." and status 3
    Failed,       // it could not do its work at all: the mode ends with status 3
    Interrupted,  // a signal arrived
};

// Collects every user's default into a new datafile.
Pass CollectPass(Run& run) {
    std::vector<platform::SetupFileName> files = UserSetupFiles(run);
    // Collected in the wrong directory, an empty datafile would replace everyone's defaults.
    if (files.empty()) {
        run.Message("No user setup files were found here; USRDEF.DAT was left as it was.\n\r");
        return Pass::NoFiles;
    }
    std::unique_ptr<platform::NewFile> datafile = run.platform.directory.create(defaults::kDatafileName);
    if (!datafile) {
        run.Message("Cannot COLLECT.  Error opening file USRDEF.DAT Datafile.\n\r");
        return Pass::Failed;
    }
    // The datafile it replaces may hold the only copy of every user's default.
    datafile->keepPrevious(kDatafileBackupName);
    run.datafile = datafile.get();
    run.datafileFailed = false;
    bool whole = true;
    for (const platform::SetupFileName& name : files) {
        if (Interrupted(run)) {
            whole = false;
            break;
        }
        run.record = {};
        run.record.setFileName(name.upper);
        defaults::CollectDefaults(run, name);
        if (run.datafileFailed) break;
    }
    run.datafile = nullptr;
    if (!whole) return Pass::Interrupted;  // the previous datafile stays as it was
    if (run.datafileFailed || !datafile->commit()) {
        run.Message("Error writing USRDEF.DAT Datafile.\n\r");
        return Pass::Failed;
    }
    return Pass::Done;
}

// Restores every record of the datafile.
Pass RestorePass(Run& run) {
    platform::Directory& directory = run.platform.directory;
    std::unique_ptr<platform::File> datafile;
    if (auto stored = directory.findFixed(defaults::kDatafileName)) datafile = directory.open(*stored, false);
    if (!datafile) {
        run.Message("Cannot run SET option.  Error opening file USRDEF.DAT Datafile.\n\r");
        return Pass::Failed;
    }

    // A saved name is opened only as one of the setup files of the directory, never as a path.
    std::vector<platform::SetupFileName> setupFiles = directory.setupFiles();
    auto resolve = [&setupFiles](const std::string& upper) {
        auto found = std::lower_bound(setupFiles.begin(), setupFiles.end(), upper,
                                      [](const platform::SetupFileName& name, const std::string& key) {
                                          return name.upper < key;
                                      });
        if (found != setupFiles.end() && found->upper == upper) return *found;
        return platform::SetupFileName{upper, ""};
    };

    std::array<std::uint8_t, defaults::kDatafileRecordSize> raw;
    for (;;) {
        if (Interrupted(run)) return Pass::Interrupted;
        std::ptrdiff_t got = datafile->read(raw);
        if (got < 0) {
            run.Message("Error reading USRDEF.DAT Datafile.\n\r");
            break;
        }
        if (got == 0) break;
        if (static_cast<std::size_t>(got) < raw.size()) {
            run.Message("USRDEF.DAT ends in a partial record; it was ignored.\n\r");
            break;
        }
        run.record = defaults::DecodeDatafileRecord(raw);
        std::optional<std::string_view> saved = run.record.fileName();
        std::string upper = platform::upperCased(
            saved ? *saved : std::string_view(reinterpret_cast<const char*>(run.record.FileName.data()),
                                              run.record.FileName.size()));
        platform::SetupFileName name =
            saved && platform::isPlainDosName(upper) ? resolve(upper) : platform::SetupFileName{upper, ""};
        defaults::RestoreSavedDefault(run, name);
    }
    datafile->close();
    return Pass::Done;
}

// The status of a mode whose pass ended so; a signal's status is given by the caller.
int PassStatus(Pass pass) { return pass == Pass::Failed || pass == Pass::NoFiles ? kNotDone : 0; }

int CollectMode(Run& run) {
    run.Message("Collect Option:\n\r\n");
    run.Message("Recording each user's default printer selection in USRDEF.DAT.\n\r");
    Pass pass = CollectPass(run);
    if (pass == Pass::Interrupted) return 0;
    // A collection that found nothing to collect still ends its listing; one that could not
    // make the datafile ends at its message.
    if (pass == Pass::Done || pass == Pass::NoFiles) run.Message("Done.");
    return PassStatus(pass);
}

int SetMode(Run& run) {
    run.Message("Set Option:\n\r\n");
    run.Message("Restoring all .SET files to their default values as stored in USRDEF.DAT\n\r");
    run.Message("%s", kExplanation);
    Pass pass = RestorePass(run);
    if (pass == Pass::Done) run.Message("Done.\n\r");
    return PassStatus(pass);
}

// 3 when it could not collect, when NWPSETUP did not run (the restore follows all the same) or
// when the restore could not open the datafile.
int FullMode(Run& run) {
    run.mode = RunMode::Collect;
    run.Message("Full Option:\n\r\n");
    run.Message("Now Recording each user's default printer selection in USRDEF.DAT.\n\r");
    Pass collected = CollectPass(run);
    if (collected != Pass::Done) {
        // Nothing collected: NWPSETUP would replace defaults that nothing can restore.
        if (collected == Pass::NoFiles) run.Message("Done.\n\r");
        return PassStatus(collected);
    }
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
    run.Message("Now restoring all .SET files to their default values as stored in USRDEF.DAT\n\r");
    run.Message("%s", kExplanation);
    Pass restored = RestorePass(run);
    if (restored != Pass::Done) return restored == Pass::Failed ? kNotDone : nwpsetup.status;
    run.restoreOwed = false;
    run.Message("Done.\n\r");
    return nwpsetup.status;
}

void ReportMode(Run& run) {
    run.Message("Report Option:\n\r\n");
    for (const platform::SetupFileName& name : UserSetupFiles(run)) {
        if (Interrupted(run)) return;
        reports::PrintPrefixLayout(run, name);
    }
    run.Message("Done.\n\r");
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

    if (args.size() != (run.printerOutput ? 4u : 3u)) {
        run.Message("%s", query.syntax);
        return 1;
    }
    run.Message("%s", query.heading);
    std::string searched = platform::upperCased(args.back());
    run.Message(query.listing, searched.c_str());
    for (const platform::SetupFileName& name : UserSetupFiles(run)) {
        if (Interrupted(run)) return 0;
        reports::ListDefaults(run, name, searched);
    }
    if (run.printerOutput) run.platform.printer.write("\r\f");
    run.Message("Done.\n\r");
    return 0;
}

int Dispatch(Run& run, std::span<const std::string> args) {
    switch (run.mode) {
        case RunMode::None: return 0;
        case RunMode::Report: ReportMode(run); return 0;
        case RunMode::Collect: return CollectMode(run);
        case RunMode::Set: return SetMode(run);
        case RunMode::Full: return FullMode(run);
        case RunMode::PrinterQuery:
        case RunMode::QueueQuery:
        case RunMode::PrsQuery: return QueryMode(run, args);
        case RunMode::BackOut: return BackOutMode(run);
    }
    return 0;
}

// The status of a run that a signal ended.
int InterruptedStatus(Run& run) {
    if (run.restoreOwed)
        run.Message("Interrupted. The saved defaults are in USRDEF.DAT: run usrdef -s to restore them.\n\r");
    else
        run.Message("Interrupted.\n\r");
    return 128 + run.platform.signals.pending();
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
            run.Message("Another usrdef run is changing this directory; nothing was done.\n\r");
            return false;
        case platform::LockState::Failed: break;
    }
    run.Message("Cannot lock %s: %s; nothing was done.\n\r", platform::kLockFileName, lock.reason.c_str());
    return false;
}

}  // namespace

int Main(std::span<const std::string> args, platform::Platform& platform) {
    Run run(platform);
    Options options = ParseOptions(args);
    if (args.size() < 2 || options.help) {
        if (!ShowHelp(platform.console)) return InterruptedStatus(run);
        return 1;
    }
    run.mode = options.mode;
    run.printerOutput = options.printerOutput;
    run.detailListing = options.detailListing;
    run.preview = options.preview;
    run.trace = options.trace;

    platform::Console& console = platform.console;
    console.clearScreen();
    console.setWindow(2, 3);
    console.clearWindow();
    console.writeBanner(BannerText());
    console.setWindow(4, 25);
    console.clearWindow();

    // A mode that writes takes the lock before the change-file offer, so that a refused run
    // neither asks nor changes anything; any other run asks for it once the change file is accepted.
    // A preview of a back-out changes nothing and takes none.
    const bool previewOnly = run.preview && run.mode == RunMode::BackOut;
    if (ModeWrites(run.mode) && !previewOnly && !LockForChanges(run)) return kNotDone;
    // A back-out is not offered the change file: it puts back what the last run wrote.
    if (run.mode != RunMode::BackOut) {
        switch (change::RunChangeFileStep(run, [&run] { return LockForChanges(run); })) {
            case change::ChangeStep::Continue: break;
            case change::ChangeStep::CannotOpen: return 255;
            case change::ChangeStep::Interrupted: return InterruptedStatus(run);
            case change::ChangeStep::NotLocked: return kNotDone;
        }
    }

    if (run.printerOutput) run.Message("Sending output to LPT1:\n\r\n");
    int status = Dispatch(run, args);

    if (Interrupted(run)) status = InterruptedStatus(run);
    if (std::optional<std::string> failure = platform.printer.finish()) {
        console.endLine();
        console.write(*failure);
        if (!Interrupted(run)) status = 2;
    }
    if (!console.finishOutput() && !Interrupted(run)) status = 2;
    return status;
}

}  // namespace usrdef::app
