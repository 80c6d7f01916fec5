// The driver: option letters, screen layout, the modes and their loops over setup files.
#include "app/usrdef.h"

#include <algorithm>
#include <array>
#include <optional>

#include "app/help.h"
#include "app/run.h"
#include "change/change_file.h"
#include "defaults/collect.h"
#include "defaults/restore.h"
#include "reports/reports.h"

namespace usrdef::app {

namespace {

constexpr const char* kMasterSetupFile = "WP{WP}.SET";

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
            char letter = arg[k];
            if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
            switch (letter) {
                case 'l': options.printerOutput = true; break;
                case 'd': options.detailListing = true; break;
                case 'c': options.mode = RunMode::Collect; break;
                case 'f': options.mode = RunMode::Full; break;
                case 'r': options.mode = RunMode::Report; break;
                case 's': options.mode = RunMode::Set; break;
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

// Collects every user's default into a new datafile.  False when the mode must end here:
// the datafile could not be made or written, or a signal arrived.
bool CollectPass(Run& run) {
    std::unique_ptr<platform::NewFile> datafile = run.platform.directory.create(format::kDatafileName);
    if (!datafile) {
        run.Message("Cannot COLLECT.  Error opening file USRDEF.DAT Datafile.\n\r");
        return false;
    }
    run.datafile = datafile.get();
    run.datafileFailed = false;
    bool whole = true;
    for (const platform::SetupFileName& name : UserSetupFiles(run)) {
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
    if (!whole) return false;  // the previous datafile stays as it was
    if (run.datafileFailed || !datafile->commit()) {
        run.Message("Error writing USRDEF.DAT Datafile.\n\r");
        return false;
    }
    return true;
}

// Restores every record of the datafile.  False when the datafile cannot be opened or a
// signal arrived.
bool RestorePass(Run& run) {
    platform::Directory& directory = run.platform.directory;
    std::unique_ptr<platform::File> datafile;
    if (auto stored = directory.findFixed(format::kDatafileName)) datafile = directory.open(*stored, false);
    if (!datafile) {
        run.Message("Cannot run SET option.  Error opening file USRDEF.DAT Datafile.\n\r");
        return false;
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

    std::array<std::uint8_t, format::kDatafileRecordSize> raw;
    for (;;) {
        if (Interrupted(run)) return false;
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
        run.record = format::DecodeDatafileRecord(raw);
        std::optional<std::string_view> saved = run.record.fileName();
        std::string upper = platform::upperCased(
            saved ? *saved : std::string_view(reinterpret_cast<const char*>(run.record.FileName.data()),
                                              run.record.FileName.size()));
        platform::SetupFileName name =
            saved && platform::isPlainDosName(upper) ? resolve(upper) : platform::SetupFileName{upper, ""};
        defaults::RestoreSavedDefault(run, name);
    }
    datafile->close();
    return true;
}

void CollectMode(Run& run) {
    run.Message("Collect Option:\n\r\n");
    run.Message("Recording each user's default printer selection in USRDEF.DAT.\n\r");
    if (CollectPass(run)) run.Message("Done.");
}

void SetMode(Run& run) {
    run.Message("Set Option:\n\r\n");
    run.Message("Restoring all .SET files to their default values as stored in USRDEF.DAT\n\r");
    run.Message("%s", kExplanation);
    if (RestorePass(run)) run.Message("Done.\n\r");
}

void FullMode(Run& run) {
    run.mode = RunMode::Collect;
    run.Message("Full Option:\n\r\n");
    run.Message("Now Recording each user's default printer selection in USRDEF.DAT.\n\r");
    if (!CollectPass(run)) return;
    run.platform.console.flush();
    run.platform.programs.runNwpSetup();
    if (Interrupted(run)) return;
    run.platform.console.clearWindow();
    run.mode = RunMode::Set;
    run.Message("Now restoring all .SET files to their default values as stored in USRDEF.DAT\n\r");
    run.Message("%s", kExplanation);
    if (RestorePass(run)) run.Message("Done.\n\r");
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
        case RunMode::Collect: CollectMode(run); return 0;
        case RunMode::Set: SetMode(run); return 0;
        case RunMode::Full: FullMode(run); return 0;
        case RunMode::PrinterQuery:
        case RunMode::QueueQuery:
        case RunMode::PrsQuery: return QueryMode(run, args);
    }
    return 0;
}

// The status of a run that a signal ended.
int InterruptedStatus(Run& run) {
    run.Message("Interrupted.\n\r");
    return 128 + run.platform.signals.pending();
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

    platform::Console& console = platform.console;
    console.clearScreen();
    console.setWindow(2, 3);
    console.clearWindow();
    console.writeBanner(BannerText());
    console.setWindow(4, 25);
    console.clearWindow();

    switch (change::RunChangeFileStep(run)) {
        case change::ChangeStep::Continue: break;
        case change::ChangeStep::CannotOpen: return 255;
        case change::ChangeStep::Interrupted: return InterruptedStatus(run);
    }

    if (run.printerOutput) run.Message("Sending output to LPT1:\n\r\n");
    int status = Dispatch(run, args);

    if (Interrupted(run)) status = InterruptedStatus(run);
    if (std::optional<std::string> failure = platform.printer.finish()) {
        console.endLine();
        console.write(*failure);
        if (!Interrupted(run)) status = 2;
    }
    return status;
}

}  // namespace usrdef::app
