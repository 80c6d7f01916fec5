// The per-file steps: take the file as the store opened it, decide, say, apply, close.
#include "app/files.h"

#include <cerrno>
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
            if (auto previewed = run.previewed.find(name.upper); run.preview && previewed != run.previewed.end())
                opened.setup.image = previewed->second;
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

// Opens a file again at its turn, as the read-ahead opens one it did not read ahead; or gives in
// why the one line that says why it cannot be used.
std::optional<store::SetupFile> OpenAgain(Run& run, store::ReadAhead& files, const platform::SetupFileName& name,
                                          text::Lines& why) {
    return Accept(run, name, files.openAtTurn(name), "Error opening file %s.", why);
}

// A file handed out by the read-ahead, as it is at its turn.  One opened at its turn is as it
// is.  One a worker could not open or read is opened again now, as it would have been without
// reading ahead (a descriptor may have been free only now).  With `recheck`, one that someone
// changed since it was read (its stamp, asked again of the descriptor its edits would go
// through, differs) is read again too, so that it is decided, and its undo record taken, on
// what is on the disk.
store::Opened Current(store::ReadAhead& files, store::ReadAhead::Next& file, bool recheck) {
    store::Opened& opened = file.opened;
    if (!file.readAhead) return std::move(opened);
    if (opened.result == store::OpenResult::Opened && !(recheck && store::ChangedSinceRead(opened.setup)))
        return std::move(opened);
    if (opened.setup.file) opened.setup.file->close();
    return files.openAtTurn(file.name);
}

// Takes a file handed out for a step that writes nothing, or says in one line why it cannot be
// used.
std::optional<store::SetupFile> Take(Run& run, store::ReadAhead& files, store::ReadAhead::Next& file,
                                     const char* openFailure) {
    text::Lines why;
    std::optional<store::SetupFile> setup = Accept(run, file.name, Current(files, file, false), openFailure, why);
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

namespace {

// A batch is written when it holds this many files (each holds a descriptor open) or this
// many bytes of undo records: enough to make one sync cheap per file, few enough to keep the
// memory and the descriptors of the run small (a file waiting holds some 2.4 KiB: with 128
// files the memory of a run of many files stays within 100 KiB of a run of a hundred).
constexpr std::size_t kBatchFiles = 128;
constexpr std::size_t kBatchUndoBytes = 16 * 1024 * 1024;
// The images a batch keeps until it is written, where its files are checked then.
constexpr std::size_t kBatchImageBytes = 4 * 1024 * 1024;

// The writes of an edit list, as the undo file records them: the checks write nothing.
std::vector<format::PlannedWrite> PlannedWrites(const std::vector<format::Edit>& edits) {
    std::vector<format::PlannedWrite> writes;
    for (const format::Edit& edit : edits)
        if (edit.kind != format::Edit::Kind::Check) writes.push_back({edit.position, edit.bytes});
    return writes;
}

bool Writes(const ops::Outcome& outcome) { return !PlannedWrites(outcome.write).empty(); }

// The image with the edits made, as the file would be after them.
std::vector<std::uint8_t> Edited(std::vector<std::uint8_t> image, const std::vector<format::Edit>& edits) {
    for (const format::PlannedWrite& write : PlannedWrites(edits)) {
        const std::size_t end = std::size_t{write.position} + write.bytes.size();
        if (image.size() < end) image.resize(end);
        std::copy(write.bytes.begin(), write.bytes.end(), image.begin() + write.position);
    }
    return image;
}

}  // namespace

std::optional<store::SetupFile> WriteBatch::take(store::ReadAhead::Next& file, text::Lines& why) {
    const platform::SetupFileName& name = file.name;
    // A file met twice (restored twice) is decided on what the first turn left: that turn is
    // written first, and the file is opened and read after it (what was handed out before may
    // hold it as it was).
    const bool metTwice = waiting_.count(name.upper) != 0;
    if (metTwice) {
        flush();
        if (file.opened.setup.file) file.opened.setup.file->close();
        file.opened = {};
    }
    if (steps_.empty()) {
        checkAhead_ = files_.readingAhead() && !run_.preview;
        // Its records are taken once the batch's files hold their descriptors.
        if (checkAhead_) run_.undo.open();
    }
    std::optional<store::SetupFile> setup =
        metTwice ? OpenAgain(run_, files_, name, why)
                 : Accept(run_, name, Current(files_, file, !checkAhead_), "Error opening file %s.", why);
    // The files of the batch hold descriptors: a file that cannot be opened beside them (the
    // process may open no more) is tried again once they are written and closed.
    if (!setup && !steps_.empty()) {
        flush();
        text::Lines again;
        setup = OpenAgain(run_, files_, name, again);
        why = std::move(again);
        checkAhead_ = false;  // the batch is this file alone, read now
    }
    return setup;
}

void WriteBatch::add(Step step) {
    if (step.setup) step.writes = PlannedWrites(step.outcome.write);
    for (const format::PlannedWrite& write : step.writes) undoBytes_ += 2 * write.bytes.size();
    if (checkAhead_ && step.setup)
        imageBytes_ += step.setup->image.size();
    else
        record(step);
    waiting_.insert(step.upper);
    steps_.push_back(std::move(step));
    if (steps_.size() >= kBatchFiles || undoBytes_ >= kBatchUndoBytes || imageBytes_ >= kBatchImageBytes) flush();
}

// The step's undo record is taken, from the image as read; a preview keeps the image for the
// files as it would leave them, a run needs only its size and the bytes its writes meet, which
// the file must still hold when they are made.
void WriteBatch::record(Step& step) {
    if (run_.preview || !step.setup) return;
    const std::vector<std::uint8_t>& image = step.setup->image;
    step.decidedSize = image.size();
    step.kept.clear();
    for (const format::PlannedWrite& write : step.writes) {
        if (write.position >= image.size()) continue;  // an append: the size tells
        const std::size_t end = std::min(image.size(), std::size_t{write.position} + write.bytes.size());
        step.kept.push_back(
            {write.position, {image.begin() + write.position, image.begin() + static_cast<std::ptrdiff_t>(end)}});
    }
    if (!step.writes.empty()) run_.undo.add(step.upper, image, step.writes);
    std::vector<std::uint8_t>().swap(step.setup->image);
}

// Each file of the batch that was read ahead is asked for its stamp again, on the workers at
// once, through the descriptor its edits go through; one that someone changed since it was
// read is read and decided again now.  Then the undo records are taken, in the batch's order.
void WriteBatch::checkAhead() {
    std::vector<char> changed(steps_.size(), 0);
    std::vector<std::function<void()>> tasks;
    for (std::size_t i = 0; i < steps_.size(); ++i)
        if (steps_[i].setup && steps_[i].setup->readStamp)
            tasks.emplace_back([this, i, &changed] { changed[i] = store::ChangedSinceRead(*steps_[i].setup); });
    files_.runAll(tasks);
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        Step& step = steps_[i];
        if (changed[i]) {
            step.setup->file->close();
            step.setup.reset();
            step.outcome = {};
            try {
                step.setup = OpenAgain(run_, files_, {step.upper, step.stored}, step.outcome.say);
                step.decide(step);
            } catch (const std::bad_alloc&) {
                step.setup.reset();
                step.outcome = {};
                step.outcome.say.say("Error reading file %s.", step.upper.c_str());
            }
            step.writes = step.setup ? PlannedWrites(step.outcome.write) : std::vector<format::PlannedWrite>{};
        }
        record(step);
    }
    imageBytes_ = 0;
}

namespace {

// What a file that is about to be written holds, against the image its step was decided on.
enum class Held { AsDecided, Changed, ReadFailed };

// Asked through the descriptor the writes go through, after the step's undo record is on the
// disk and just before its first write: the stamp (taken again, it also gives the size the
// writes meet, an append's place), then the bytes at every position a write goes to, read at
// once.  Someone who saved the file since it was read changed one or the other.
Held Holding(WriteBatch::Step& step) {
    store::SetupFile& setup = *step.setup;
    platform::File& file = *setup.file;
    const std::optional<platform::FileStamp> now = file.stamp();
    if (!now || !setup.readStamp || *now != *setup.readStamp || now->size != step.decidedSize) return Held::Changed;
    if (step.kept.empty()) return Held::AsDecided;
    std::uint64_t from = step.kept.front().position;
    std::uint64_t to = from;
    for (const WriteBatch::Kept& kept : step.kept) {
        from = std::min<std::uint64_t>(from, kept.position);
        to = std::max<std::uint64_t>(to, kept.position + kept.bytes.size());
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(to - from));
    const std::ptrdiff_t got = file.readAt(from, bytes);
    if (got < 0) return Held::ReadFailed;
    if (static_cast<std::size_t>(got) < bytes.size()) return Held::Changed;  // cut short since
    for (const WriteBatch::Kept& kept : step.kept)
        if (!std::equal(kept.bytes.begin(), kept.bytes.end(),
                        bytes.begin() + static_cast<std::ptrdiff_t>(kept.position - from)))
            return Held::Changed;
    return Held::AsDecided;
}

// Applies a step's edits (with `edit`) and closes its file; a file that is no longer as it was
// decided on is neither written nor closed.
WriteBatch::Applied Apply(WriteBatch::Step& step, bool edit) {
    WriteBatch::Applied applied;
    platform::File& file = *step.setup->file;
    if (edit && !step.writes.empty()) {
        Held held = Held::AsDecided;
        try {
            held = Holding(step);
        } catch (const std::bad_alloc&) {
            applied.outOfMemory = true;
            return applied;
        }
        if (held == Held::Changed) {
            applied.changed = true;
            return applied;
        }
        if (held == Held::ReadFailed) {
            applied.failure = "Error reading file %s.";
            applied.writeError = file.lastError();
            edit = false;
        }
    }
    if (edit) {
        try {
            applied.failure = store::ApplyEdits(file, step.outcome.write);
        } catch (const std::bad_alloc&) {
            applied.outOfMemory = true;
            return applied;
        }
        if (applied.failure) applied.writeError = file.lastError();
    }
    applied.closed = file.close();
    applied.closeError = file.lastError();
    return applied;
}

}  // namespace

void WriteBatch::flush() {
    if (steps_.empty()) return;
    if (checkAhead_) checkAhead();
    const bool undoWritten = run_.preview || run_.undo.commit();
    std::vector<Step> steps = std::move(steps_);
    steps_.clear();
    waiting_.clear();
    undoBytes_ = 0;
    if (undoWritten && !run_.preview) writeAhead(steps);
    for (Step& step : steps) finish(step, undoWritten);
}

// Where files are read ahead, the files of a batch are written and closed on the read-ahead's
// workers at once, each on its own, so that the waits of a slow file system overlap; their
// lines are said afterwards, in order, as if each had been written at its turn.  (Every write
// of a file still comes in its order; only writes to different files overlap.)
void WriteBatch::writeAhead(std::vector<Step>& steps) {
    if (!files_.readingAhead()) return;
    std::vector<std::function<void()>> tasks;
    tasks.reserve(steps.size());
    for (Step& step : steps)
        if (step.setup) tasks.emplace_back([&step] { step.applied = Apply(step, true); });
    files_.runAll(tasks);
}

// The most times a file is decided on what it holds in one turn: once as it was read, once
// more when someone changed it before it could be written.  One changed yet again is left as
// it is.
constexpr int kMostDecisions = 2;

// A step whose file changed after its undo record was taken is decided anew on what the file
// holds now, read through the same descriptor, and its new undo record is taken: false when
// the file cannot be read again or was decided often enough.
bool WriteBatch::decideAgain(Step& step) {
    if (step.decisions >= kMostDecisions) return false;
    ++step.decisions;
    if (!store::ReadAgain(*step.setup)) return false;
    step.outcome = {};
    step.decide(step);
    step.writes = PlannedWrites(step.outcome.write);
    record(step);
    return true;
}

void WriteBatch::finish(Step& step, bool undoWritten) {
    Run& run = run_;
    const char* file = step.upper.c_str();
    // A step that runs out of memory ends with the file's read-error line, and is counted as a
    // file that could not be written.
    bool ended = false;
    const int result = Guarded(run, {step.upper, ""}, [&] {
        if (!step.setup) {
            run.Say(step.outcome.say);
            step.after(End::NotOpened);
            return 0;
        }
        store::SetupFile& setup = *step.setup;
        End end = End::Written;
        bool recorded = undoWritten || step.writes.empty();
        if (!run.preview && recorded) {
            if (!step.applied) step.applied = Apply(step, true);
            // Written only as it was decided on: a file changed since is decided again, and
            // written once its new record is on the disk too.
            while (step.applied->changed && decideAgain(step)) {
                recorded = step.writes.empty() || run.undo.commit();
                step.applied.reset();
                if (!recorded) break;
                step.applied = Apply(step, true);
            }
        }
        const ops::Outcome& outcome = step.outcome;
        const bool writes = !step.writes.empty();
        if (run.preview) {
            run.Say(outcome.say);
            run.Say(outcome.then);
            if (writes) run.previewed[step.upper] = Edited(std::move(setup.image), outcome.write);
            end = End::Previewed;
        } else if (!recorded) {
            // Nothing is written that could not be backed out.
            run.Say(outcome.say);
            run.Say("Error writing USRDEF.UND; %s was not changed.", file);
            run.Reason(run.undo.error());
            ++run.undoRefused;
            end = End::UndoFailed;
        } else if (step.applied->changed) {
            run.Say("%s changed while usrdef was working on it; it was left as it is.", file);
            setup.file->close();
            end = End::Changed;
        } else {
            run.Say(outcome.say);
            if (step.applied->outOfMemory) throw std::bad_alloc();
            // An image of the file read ahead before this write is of no use any more.
            if (writes) files_.written(step.upper);
            if (step.applied->failure) {
                run.Say(step.applied->failure, file);
                run.Reason(step.applied->writeError);
                end = End::WriteFailed;
            } else {
                run.Say(outcome.then);
            }
        }
        // Whatever was written, a failed close may have lost it.
        if (!step.applied) step.applied = Apply(step, false);
        if (end == End::Written && !outcome.passedOver && writes && !step.applied->closed) {
            run.Say("Error closing file %s.", file);
            run.Reason(step.applied->closeError);
            end = End::WriteFailed;
        }
        ended = true;
        step.after(end);
        return 0;
    });
    if (result != 0 && !ended)
        Guarded(run, {step.upper, ""}, [&] {
            step.after(End::WriteFailed);
            return 0;
        });
}

void WriteBatch::addStep(store::ReadAhead::Next file, std::function<void(Step&)> decide) {
    const platform::SetupFileName name = file.name;
    Guarded(run_, name, [&] {
        Step step;
        step.upper = name.upper;
        step.stored = name.stored;
        step.setup = take(file, step.outcome.say);
        step.decide = std::move(decide);
        step.decide(step);
        add(std::move(step));
        return 0;
    });
}

void WriteBatch::restore(store::ReadAhead::Next file, const format::DefaultPrinter& saved, RestoreCounts& counts) {
    addStep(std::move(file), [this, saved, &counts](Step& step) { decideRestore(step, saved, counts); });
}

void WriteBatch::change(store::ReadAhead::Next file, const std::vector<ops::ChangeLine>& lines, ChangeCounts& counts) {
    addStep(std::move(file), [this, &lines, &counts](Step& step) { decideChange(step, lines, counts); });
}

void WriteBatch::decideRestore(Step& step, const format::DefaultPrinter& saved, RestoreCounts& counts) {
    Run& run = run_;
    ops::MatchDecision decision;
    if (step.setup) {
        ops::Restored restored = ops::RestoreDecided(step.setup->image, step.upper, saved);
        step.outcome = std::move(restored.outcome);
        decision = restored.decision;
    }
    const bool passedOver = !step.setup || step.outcome.passedOver;
    const ops::MatchDecision::Kind kind = decision.kind;
    // The line of t, made only when it is said.
    std::string line;
    if (run.traced() && !passedOver) {
        if (kind == ops::MatchDecision::Kind::None)
            line = ops::NotResembledLine(step.upper, saved.Name());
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

void WriteBatch::decideChange(Step& step, const std::vector<ops::ChangeLine>& lines, ChangeCounts& counts) {
    Run& run = run_;
    std::vector<std::string> changed;
    if (step.setup) {
        step.outcome = ops::ChangePass(step.setup->image, step.upper, lines);
        if (run.traced() && Writes(step.outcome))
            changed = ops::ChangedLines(step.upper, step.setup->image, Edited(step.setup->image, step.outcome.write));
    }
    const bool done = step.setup && step.outcome.done;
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
        return 0;
    });
}

}  // namespace usrdef::app
