// The per-file steps: open through the store, decide, say, apply, close.
#include "app/files.h"

#include <new>
#include <optional>

#include "ops/collect.h"
#include "ops/report.h"
#include "ops/restore.h"
#include "store/setup_file.h"

namespace usrdef::app {

namespace {

// Opens a setup file for a step, or says in one line why it cannot be used.
std::optional<store::SetupFile> Open(Run& run, const platform::SetupFileName& name, store::Access access,
                                     const char* openFailure) {
    store::Opened opened = store::OpenSetupFile(run.platform.directory, name, access);
    const char* file = name.upper.c_str();
    switch (opened.result) {
        case store::OpenResult::Opened: return std::move(opened.setup);
        case store::OpenResult::CannotOpen: run.Say(openFailure, file); break;
        case store::OpenResult::CannotRead: run.Say("Error reading file %s.", file); break;
        case store::OpenResult::NotSetupFile: run.Say("Error.  %s is not a WordPerfect SET file.", file); break;
        case store::OpenResult::TooLarge: run.Say("%s is too large to be a setup file; it was passed over.", file); break;
    }
    return std::nullopt;
}

// Says the outcome's lines and applies its edits; false when an edit failed (said).
bool Apply(Run& run, store::SetupFile& setup, const ops::Outcome& outcome, const std::string& name) {
    run.Say(outcome.say);
    if (const char* failure = store::ApplyEdits(*setup.file, outcome.write)) {
        run.Say(failure, name.c_str());
        return false;
    }
    run.Say(outcome.then);
    return true;
}

// Runs a step; a step that runs out of memory ends with the file's read-error line, and the
// run goes on with the next file.
template <typename Step>
int Guarded(Run& run, const platform::SetupFileName& name, Step step) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        run.Say("Error reading file %s.", name.upper.c_str());
        return -1;
    }
}

}  // namespace

int CollectFile(Run& run, const platform::SetupFileName& name, store::DatafileWriter& datafile) {
    return Guarded(run, name, [&] {
        std::optional<store::SetupFile> setup = Open(run, name, store::Access::Update, "Error opening file %s.");
        if (!setup) return -1;
        ops::Collected collected = ops::Collect(setup->image, name.upper, run.detailListing);
        run.Say(collected.outcome.say);
        if (collected.record) datafile.append(*collected.record);
        setup->file->close();
        return collected.outcome.done ? 0 : -1;
    });
}

int RestoreFile(Run& run, const platform::SetupFileName& name, const format::DefaultPrinter& saved) {
    return Guarded(run, name, [&] {
        std::optional<store::SetupFile> setup = Open(run, name, store::Access::Update, "Error opening file %s.");
        if (!setup) return -1;
        const ops::Outcome outcome = ops::Restore(std::move(setup->image), name.upper, saved);
        const bool applied = Apply(run, *setup, outcome, name.upper);
        if (outcome.passedOver) {
            setup->file->close();
            return -1;
        }
        // Whatever was written, a failed close may have lost it.
        if (!setup->file->close()) {
            run.Say("Error closing file %s.", name.upper.c_str());
            return -1;
        }
        return applied && outcome.done ? 0 : -1;
    });
}

int ChangeFile(Run& run, const platform::SetupFileName& name, const std::vector<ops::ChangeLine>& lines) {
    return Guarded(run, name, [&] {
        std::optional<store::SetupFile> setup = Open(run, name, store::Access::Update, "Error opening file %s.");
        if (!setup) return -1;
        const ops::Outcome outcome = ops::ChangePass(setup->image, name.upper, lines);
        if (!Apply(run, *setup, outcome, name.upper) || !outcome.done) {
            setup->file->close();
            return -1;
        }
        if (!setup->file->close()) {
            run.Say("Error closing file %s.", name.upper.c_str());
            return -1;
        }
        return 0;
    });
}

int QueryFile(Run& run, const platform::SetupFileName& name, ops::QueryKind kind, std::string_view searched) {
    return Guarded(run, name, [&] {
        std::optional<store::SetupFile> setup = Open(run, name, store::Access::Update, "Error opening file %s.");
        if (!setup) return -1;
        const ops::Outcome outcome = ops::Query(setup->image, name.upper, kind, searched);
        run.Say(outcome.say);
        setup->file->close();
        return outcome.done ? 0 : -1;
    });
}

int ReportFile(Run& run, const platform::SetupFileName& name) {
    return Guarded(run, name, [&] {
        std::optional<store::SetupFile> setup = Open(run, name, store::Access::ReadOnly, "Error opening set file %s.");
        if (!setup) return -1;
        run.Say(ops::Report(setup->image, name.upper, run.printerOutput).say);
        return setup->file->close() ? 0 : -1;
    });
}

}  // namespace usrdef::app
