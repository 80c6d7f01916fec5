// The per-file steps: take the file as the store opened it, decide, say, apply, close.
#include "app/files.h"

#include <cerrno>
#include <memory>
#include <new>
#include <optional>

#include "ops/collect.h"
#include "ops/report.h"
#include "ops/restore.h"
#include "store/listing.h"
#include "store/setup_file.h"

namespace usrdef::app {

namespace {

// The setup file a step was given, or in why the one line that says why it cannot be used.
std::optional<store::SetupFile> Accept(Run& run, const platform::SetupFileName& name, store::Opened opened,
                                       const char* openFailure, text::Lines& why) {
    const char* file = name.upper.c_str();
    switch (opened.result) {
        case store::OpenResult::Opened:
            // A preview sees the file as the run would have left it by now.
            if (const std::vector<std::uint8_t>* previewed = run.preview ? run.previewed.find(name.upper) : nullptr)
                opened.setup.image = *previewed;
            return std::move(opened.setup);
        case store::OpenResult::CannotOpen:
            why.say(openFailure, file);
            // A saved name that no entry of the directory has: the file is gone.
            run.Reason(why, name.stored.empty() && store::IsPlainDosName(name.upper) ? ENOENT : opened.error);
            break;
        case store::OpenResult::CannotRead:
            why.say("Error reading file %s.", file);
            run.Reason(why, opened.error);
            break;
        case store::OpenResult::NotSetupFile: why.say("Error.  %s is not a WordPerfect SET file.", file); break;
        case store::OpenResult::TooLarge:
            why.say("%s is too large to be a setup file; it was passed over.", file);
            break;
    }
    return std::nullopt;
}

// A file handed out by the read-ahead, as it is at its turn.  One opened at its turn is as it
// is.  One a worker could not open or read is opened again now, as it would have been without
// reading ahead (a descriptor may have been free only now).
store::Opened Current(store::ReadAhead& files, store::ReadAhead::Next& file) {
    store::Opened& opened = file.opened;
    if (!file.readAhead || opened.result == store::OpenResult::Opened) return std::move(opened);
    if (opened.setup.file) (void)opened.setup.file->close();  // only read so far
    return files.openAtTurn(file.name);
}

// Takes a file handed out for a step that writes nothing, or says in one line why it cannot be
// used.
std::optional<store::SetupFile> Take(Run& run, store::ReadAhead& files, store::ReadAhead::Next& file,
                                     const char* openFailure) {
    text::Lines why;
    std::optional<store::SetupFile> setup = Accept(run, file.name, Current(files, file), openFailure, why);
    run.Say(why);
    return setup;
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

int CollectFile(Run& run, store::ReadAhead::Next file, store::ReadAhead& files, store::DatafileWriter* datafile) {
    const platform::SetupFileName& name = file.name;
    return Guarded(run, name, [&] {
        std::optional<store::SetupFile> setup = Take(run, files, file, "Error opening file %s.");
        if (!setup) return -1;
        ops::Collected collected = ops::Collect(setup->image, name.upper, run.detailListing);
        run.Say(collected.outcome.say);
        if (collected.record && datafile) datafile->append(*collected.record);
        files.release(std::move(setup->file));
        return collected.outcome.done ? 0 : -1;
    });
}

void WriteBatch::addStep(store::ReadAhead::Next file,
                         std::function<void(Step&, const std::optional<store::SetupFile>&)> decide) {
    const platform::SetupFileName name = file.name;
    Guarded(run_, name, [&] {
        auto step = std::make_shared<Step>();
        step->name = name;
        step->decide = std::move(decide);
        std::optional<store::SetupFile> setup =
            Accept(run_, name, writer_.take(file), "Error opening file %s.", step->outcome.say);
        step->decide(*step, setup);
        store::Writer::File decided{name, {std::move(setup), std::move(step->outcome.write)}, {}, {}};
        // Decided again of the file as it is now: opened again (its lines saying why it cannot
        // be used), or read again through its descriptor.
        decided.decideAgain = [this, step](store::Opened now) {
            step->outcome = {};
            try {
                std::optional<store::SetupFile> again =
                    Accept(run_, step->name, std::move(now), "Error opening file %s.", step->outcome.say);
                step->decide(*step, again);
                return store::Writer::Decided{std::move(again), std::move(step->outcome.write)};
            } catch (const std::bad_alloc&) {
                step->outcome = {};
                step->outcome.say.say("Error reading file %s.", step->name.upper.c_str());
                return store::Writer::Decided{};
            }
        };
        decided.told = [this, step](const store::Writer::Ended& ended) { say(*step, ended); };
        writer_.add(std::move(decided));
        return 0;
    });
}

void WriteBatch::say(Step& step, const store::Writer::Ended& ended) {
    Run& run = run_;
    const char* file = step.name.upper.c_str();
    const ops::Outcome& outcome = step.outcome;
    // A step that runs out of memory ends with the file's read-error line, and is counted as a
    // file that could not be written.
    bool afterCalled = false;
    const int result = Guarded(run, step.name, [&] {
        End end = ended.end;
        switch (end) {
            case End::NotOpened: run.Say(outcome.say); break;
            case End::OutOfMemory: throw std::bad_alloc();
            case End::Previewed:
            case End::Written:
                run.Say(outcome.say);
                run.Say(outcome.then);
                break;
            case End::UndoFailed:
                // Nothing is written that could not be backed out.
                run.Say(outcome.say);
                run.Say("Error writing USRDEF.UND; %s was not changed.", file);
                run.Reason(ended.error);
                ++run.undoRefused;
                break;
            case End::Changed: run.Say("%s changed while usrdef was working on it; it was left as it is.", file); break;
            case End::WriteFailed:
                run.Say(outcome.say);
                run.Say(ended.failure, file);
                run.Reason(ended.error);
                break;
            case End::CloseFailed:
                run.Say(outcome.say);
                run.Say(outcome.then);
                // Whatever was written, a failed close may have lost it; a file passed over
                // wrote nothing that counts.
                end = End::Written;
                if (!outcome.passedOver) {
                    run.Say("Error closing file %s.", file);
                    run.Reason(ended.error);
                    end = End::WriteFailed;
                }
                break;
        }
        afterCalled = true;
        step.after(end);
        return 0;
    });
    if (result != 0 && !afterCalled)
        Guarded(run, step.name, [&] {
            step.after(End::WriteFailed);
            return 0;
        });
}

void WriteBatch::restore(store::ReadAhead::Next file, const format::DefaultPrinter& saved, RestoreCounts& counts) {
    addStep(std::move(file), [this, saved, &counts](Step& step, const std::optional<store::SetupFile>& setup) {
        decideRestore(step, setup, saved, counts);
    });
}

void WriteBatch::change(store::ReadAhead::Next file, const std::vector<ops::ChangeLine>& lines, ChangeCounts& counts) {
    addStep(std::move(file), [this, &lines, &counts](Step& step, const std::optional<store::SetupFile>& setup) {
        decideChange(step, setup, lines, counts);
    });
}

void WriteBatch::decideRestore(Step& step, const std::optional<store::SetupFile>& setup,
                               const format::DefaultPrinter& saved, RestoreCounts& counts) {
    Run& run = run_;
    ops::MatchDecision decision;
    if (setup) {
        ops::Restored restored = ops::RestoreDecided(setup->image, step.name.upper, saved);
        step.outcome = std::move(restored.outcome);
        decision = restored.decision;
    }
    const bool passedOver = !setup || step.outcome.passedOver;
    const ops::MatchDecision::Kind kind = decision.kind;
    // The line of t, made only when it is said.
    std::string line;
    if (run.traced() && !passedOver) {
        if (kind == ops::MatchDecision::Kind::None)
            line = ops::NotResembledLine(step.name.upper, saved.Name());
        else if (kind == ops::MatchDecision::Kind::Exact)
            line = ops::ExactMatchLine(decision.entry.Name());
        else
            line = ops::ClosestMatchLine(decision.entry.raw, saved.raw, decision.score);
    }
    step.after = [&run, &counts, kind, passedOver, line = std::move(line)](End end) {
        const bool failed =
            end == End::NotOpened || end == End::WriteFailed || end == End::UndoFailed || end == End::Changed;
        // A file that was not written was restored to nothing: its own line is the last.
        if (!line.empty() && end != End::UndoFailed && end != End::Changed) run.Text("%s", line.c_str());
        if (passedOver)
            ++counts.errors;
        else if (failed)
            ++counts.errors;
        else if (kind == ops::MatchDecision::Kind::None)
            ++counts.notRestored;
        else
            ++(kind == ops::MatchDecision::Kind::Exact ? counts.exact : counts.closest);
    };
}

void WriteBatch::decideChange(Step& step, const std::optional<store::SetupFile>& setup,
                              const std::vector<ops::ChangeLine>& lines, ChangeCounts& counts) {
    Run& run = run_;
    std::vector<std::string> changed;
    if (setup) {
        step.outcome = ops::ChangePass(setup->image, step.name.upper, lines);
        if (run.traced() && store::Writes(step.outcome.write))
            changed = ops::ChangedLines(step.name.upper, setup->image, store::Edited(setup->image, step.outcome.write));
    }
    const bool done = setup && step.outcome.done;
    step.after = [&run, &counts, changed, done](End end) {
        if ((end != End::Written && end != End::Previewed) || !done) {
            ++counts.failed;
            return;
        }
        for (const std::string& line : changed) run.Text("%s", line.c_str());
        counts.records += changed.size();
        if (!changed.empty()) ++counts.files;
    };
}

int QueryFile(Run& run, store::ReadAhead::Next file, store::ReadAhead& files, ops::QueryKind kind,
              std::string_view searched) {
    const platform::SetupFileName& name = file.name;
    return Guarded(run, name, [&] {
        std::optional<store::SetupFile> setup = Take(run, files, file, "Error opening file %s.");
        if (!setup) return -1;
        const ops::Outcome outcome = ops::Query(setup->image, name.upper, kind, searched);
        run.Say(outcome.say);
        files.release(std::move(setup->file));
        files.recycle(std::move(setup->image));
        return outcome.done ? 0 : -1;
    });
}

int ReportFile(Run& run, store::ReadAhead::Next file, store::ReadAhead& files) {
    const platform::SetupFileName& name = file.name;
    return Guarded(run, name, [&] {
        // Made on a worker of the image it read, when it was read ahead and used as read.
        std::optional<text::Lines> prepared = std::move(file.prepared);
        std::optional<store::SetupFile> setup = Take(run, files, file, "Error opening set file %s.");
        if (!setup) return -1;
        if (prepared) {
            run.Say(*prepared);
            files.recycle(std::move(*prepared));
        } else
            run.Say(ops::Report(setup->image, name.upper, run.printerOutput).say);
        files.release(std::move(setup->file));
        return 0;
    });
}

int ReadFile(Run& run, store::ReadAhead::Next file, store::ReadAhead& files,
             const std::function<void(std::span<const std::uint8_t> image)>& read) {
    const platform::SetupFileName& name = file.name;
    return Guarded(run, name, [&] {
        std::optional<store::SetupFile> setup = Take(run, files, file, "Error opening set file %s.");
        if (!setup) return -1;
        read(setup->image);
        files.release(std::move(setup->file));
        files.recycle(std::move(setup->image));
        return 0;
    });
}

}  // namespace usrdef::app
