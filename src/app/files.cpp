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

// The setup file a step was given, or the one line that says why it cannot be used.
std::optional<store::SetupFile> Accept(Run& run, const platform::SetupFileName& name, store::Opened opened,
                                       const char* openFailure) {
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

// Decides about a file that the step will write to.  A file read ahead that someone else
// changed since (its stamp, asked again of the descriptor the edits go through, differs) is
// opened and read again, and decided afresh, as if it were read only now; the decision
// that was not used is dropped unsaid.  None when the file read again cannot be used (said).
template <typename Decide>
std::optional<ops::Outcome> DecideToWrite(Run& run, const platform::SetupFileName& name,
                                          std::optional<store::SetupFile>& setup, Decide decide) {
    ops::Outcome outcome = decide(*setup);
    if (outcome.write.empty() || !store::ChangedSinceRead(*setup)) return outcome;
    setup->file->close();
    setup = Accept(run, name, store::OpenSetupFile(run.platform.directory, name, store::Access::Update),
                   "Error opening file %s.");
    if (!setup) return std::nullopt;
    return decide(*setup);
}

// Closes a file the step did not write and whose close it does not look at.
void Release(store::ReadAhead* files, std::unique_ptr<platform::File> file) {
    if (files)
        files->release(std::move(file));
    else
        file->close();
}

store::ReadAhead::Next OpenNow(Run& run, const platform::SetupFileName& name, store::Access access) {
    return {name, store::OpenSetupFile(run.platform.directory, name, access)};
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

int CollectOpenedFile(Run& run, store::ReadAhead::Next file, store::ReadAhead* files, store::DatafileWriter& datafile) {
    const platform::SetupFileName& name = file.name;
    return Guarded(run, name, [&] {
        std::optional<store::SetupFile> setup = Accept(run, name, std::move(file.opened), "Error opening file %s.");
        if (!setup) return -1;
        ops::Collected collected = ops::Collect(setup->image, name.upper, run.detailListing);
        run.Say(collected.outcome.say);
        if (collected.record) datafile.append(*collected.record);
        Release(files, std::move(setup->file));
        return collected.outcome.done ? 0 : -1;
    });
}

int RestoreOpenedFile(Run& run, store::ReadAhead::Next file, const format::DefaultPrinter& saved) {
    const platform::SetupFileName& name = file.name;
    return Guarded(run, name, [&] {
        std::optional<store::SetupFile> setup = Accept(run, name, std::move(file.opened), "Error opening file %s.");
        if (!setup) return -1;
        const std::optional<ops::Outcome> decided = DecideToWrite(run, name, setup, [&](store::SetupFile& read) {
            return ops::Restore(std::move(read.image), name.upper, saved);
        });
        if (!decided) return -1;
        const ops::Outcome& outcome = *decided;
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

int ChangeOpenedFile(Run& run, store::ReadAhead::Next file, const std::vector<ops::ChangeLine>& lines) {
    const platform::SetupFileName& name = file.name;
    return Guarded(run, name, [&] {
        std::optional<store::SetupFile> setup = Accept(run, name, std::move(file.opened), "Error opening file %s.");
        if (!setup) return -1;
        const std::optional<ops::Outcome> decided = DecideToWrite(run, name, setup, [&](store::SetupFile& read) {
            return ops::ChangePass(read.image, name.upper, lines);
        });
        if (!decided) return -1;
        const ops::Outcome& outcome = *decided;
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

int QueryOpenedFile(Run& run, store::ReadAhead::Next file, store::ReadAhead* files, ops::QueryKind kind,
              std::string_view searched) {
    const platform::SetupFileName& name = file.name;
    return Guarded(run, name, [&] {
        std::optional<store::SetupFile> setup = Accept(run, name, std::move(file.opened), "Error opening file %s.");
        if (!setup) return -1;
        const ops::Outcome outcome = ops::Query(setup->image, name.upper, kind, searched);
        run.Say(outcome.say);
        Release(files, std::move(setup->file));
        return outcome.done ? 0 : -1;
    });
}

int ReportOpenedFile(Run& run, store::ReadAhead::Next file, store::ReadAhead* files) {
    const platform::SetupFileName& name = file.name;
    return Guarded(run, name, [&] {
        std::optional<store::SetupFile> setup = Accept(run, name, std::move(file.opened), "Error opening set file %s.");
        if (!setup) return -1;
        run.Say(ops::Report(setup->image, name.upper, run.printerOutput).say);
        Release(files, std::move(setup->file));
        return 0;
    });
}

int CollectFile(Run& run, const platform::SetupFileName& name, store::DatafileWriter& datafile) {
    return CollectOpenedFile(run, OpenNow(run, name, store::Access::Update), nullptr, datafile);
}

int RestoreFile(Run& run, const platform::SetupFileName& name, const format::DefaultPrinter& saved) {
    return RestoreOpenedFile(run, OpenNow(run, name, store::Access::Update), saved);
}

int ChangeFile(Run& run, const platform::SetupFileName& name, const std::vector<ops::ChangeLine>& lines) {
    return ChangeOpenedFile(run, OpenNow(run, name, store::Access::Update), lines);
}

int QueryFile(Run& run, const platform::SetupFileName& name, ops::QueryKind kind, std::string_view searched) {
    return QueryOpenedFile(run, OpenNow(run, name, store::Access::Update), nullptr, kind, searched);
}

int ReportFile(Run& run, const platform::SetupFileName& name) {
    return ReportOpenedFile(run, OpenNow(run, name, store::Access::ReadOnly), nullptr);
}

}  // namespace usrdef::app
