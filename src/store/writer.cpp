// Writing the setup files of a batch: records first, each file checked at its write.
#include "store/writer.h"

#include <algorithm>
#include <new>

namespace usrdef::store {

namespace {

// The writes of an edit list, as the undo file records them: the checks write nothing.
std::vector<format::PlannedWrite> PlannedWrites(std::span<const format::Edit> edits) {
    std::vector<format::PlannedWrite> writes;
    for (const format::Edit& edit : edits)
        if (edit.kind != format::Edit::Kind::Check) writes.push_back({edit.position, edit.bytes});
    return writes;
}

// The line of a file whose turn ran out of memory before its edits were made.
constexpr const char* kOutOfMemory = "Error reading file %s.";

}  // namespace

bool Writes(std::span<const format::Edit> edits) {
    return std::any_of(edits.begin(), edits.end(),
                       [](const format::Edit& edit) { return edit.kind != format::Edit::Kind::Check; });
}

std::vector<std::uint8_t> Edited(std::vector<std::uint8_t> image, std::span<const format::Edit> edits) {
    for (const format::PlannedWrite& write : PlannedWrites(edits)) {
        const std::size_t end = std::size_t{write.position} + write.bytes.size();
        if (image.size() < end) image.resize(end);
        std::copy(write.bytes.begin(), write.bytes.end(), image.begin() + write.position);
    }
    return image;
}

const std::vector<std::uint8_t>* PreviewImages::find(std::string_view upper) const {
    const auto found = images_.find(upper);
    return found == images_.end() ? nullptr : &found->second;
}

Opened Writer::take(ReadAhead::Next& file) {
    const platform::SetupFileName& name = file.name;
    // A file met twice (restored twice) is decided on what the first turn left: that turn is
    // written first, and the file is opened and read after it (what was handed out before may
    // hold it as it was).
    const bool metTwice = waiting_.count(name.upper) != 0;
    if (metTwice) {
        flush();
        // Only read so far: a failed close loses nothing.
        if (file.opened.setup.file) (void)file.opened.setup.file->close();
        file.opened = {};
    }
    if (steps_.empty()) {
        checkAhead_ = files_.readingAhead() && !preview_;
        // Its records are taken once the batch's files hold their descriptors.
        if (checkAhead_) (void)undo_.open();  // a failure is met again at the batch's commit
    }
    Opened opened;
    if (metTwice || !file.readAhead) {
        opened = metTwice ? files_.openAtTurn(name) : std::move(file.opened);
    } else if (file.opened.result == OpenResult::Opened && (checkAhead_ || !ChangedSinceRead(file.opened.setup))) {
        // Read ahead and usable: where the batch is checked at its write, it is checked then.
        opened = std::move(file.opened);
    } else {
        // A worker could not open or read it (a descriptor may be free only now), or it changed
        // since it was read: it is opened again, as it would have been without reading ahead.
        if (file.opened.setup.file) (void)file.opened.setup.file->close();  // only read so far
        opened = files_.openAtTurn(name);
    }
    // The files of the batch hold descriptors: a file that cannot be opened beside them (the
    // process may open no more) is tried again once they are written and closed.
    if (opened.result != OpenResult::Opened && !steps_.empty()) {
        flush();
        opened = files_.openAtTurn(name);
        checkAhead_ = false;  // the batch is this file alone, read now
    }
    return opened;
}

void Writer::add(File file) {
    Step step{std::move(file), {}};
    if (step.file.decided.setup) step.writes = PlannedWrites(step.file.decided.edits);
    for (const format::PlannedWrite& write : step.writes) undoBytes_ += 2 * write.bytes.size();
    if (checkAhead_ && step.file.decided.setup)
        imageBytes_ += step.file.decided.setup->image.size();
    else
        record(step);
    waiting_.insert(step.file.name.upper);
    steps_.push_back(std::move(step));
    if (steps_.size() >= kBatchFiles || undoBytes_ >= kBatchUndoBytes || imageBytes_ >= kBatchImageBytes) flush();
}

// The step's undo record is taken, from the image as read; a preview keeps the image for the
// files as it would leave them, a run needs only its size and the bytes its writes meet, which
// the file must still hold when they are made.
void Writer::record(Step& step) {
    std::optional<SetupFile>& setup = step.file.decided.setup;
    if (preview_ || !setup) return;
    const std::vector<std::uint8_t>& image = setup->image;
    step.decidedSize = image.size();
    step.kept.clear();
    for (const format::PlannedWrite& write : step.writes) {
        if (write.position >= image.size()) continue;  // an append: the size tells
        const std::size_t end = std::min(image.size(), std::size_t{write.position} + write.bytes.size());
        step.kept.push_back(
            {write.position, {image.begin() + write.position, image.begin() + static_cast<std::ptrdiff_t>(end)}});
    }
    if (!step.writes.empty()) undo_.add(step.file.name.upper, image, step.writes);
    std::vector<std::uint8_t>().swap(setup->image);
}

// Each file of the batch that was read ahead is asked for its stamp again, on the workers at
// once, through the descriptor its edits go through; one that someone changed since it was
// read is opened, read and decided again now.  Then the undo records are taken, in the
// batch's order.
void Writer::checkAhead() {
    std::vector<char> changed(steps_.size(), 0);
    std::vector<std::function<void()>> tasks;
    for (std::size_t i = 0; i < steps_.size(); ++i)
        if (steps_[i].file.decided.setup && steps_[i].file.decided.setup->readStamp)
            tasks.emplace_back([this, i, &changed] { changed[i] = ChangedSinceRead(*steps_[i].file.decided.setup); });
    files_.runAll(tasks);
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        Step& step = steps_[i];
        Decided& decided = step.file.decided;
        if (changed[i]) {
            (void)decided.setup->file->close();  // nothing was written to it yet
            decided = {};
            try {
                decided = step.file.decideAgain(files_.openAtTurn(step.file.name));
            } catch (const std::bad_alloc&) {
                decided = {};
                step.outOfMemory = true;
            }
            step.writes = decided.setup ? PlannedWrites(decided.edits) : std::vector<format::PlannedWrite>{};
        }
        record(step);
    }
    imageBytes_ = 0;
}

// Asked through the descriptor the writes go through, after the step's undo record is on the
// disk and just before its first write: the stamp (taken again, it also gives the size the
// writes meet, an append's place), then the bytes at every position a write goes to, read at
// once.  Someone who saved the file since it was read changed one or the other.  It fails when
// that read failed.
platform::Result<Writer::Held> Writer::Holding(Step& step) {
    SetupFile& setup = *step.file.decided.setup;
    platform::File& file = *setup.file;
    const platform::Result<platform::FileStamp> now = file.stamp();
    if (!now || !setup.readStamp || *now != *setup.readStamp || now->size != step.decidedSize) return Held::Changed;
    if (step.kept.empty()) return Held::AsDecided;
    std::uint64_t from = step.kept.front().position;
    std::uint64_t to = from;
    for (const Kept& kept : step.kept) {
        from = std::min<std::uint64_t>(from, kept.position);
        to = std::max<std::uint64_t>(to, kept.position + kept.bytes.size());
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(to - from));
    const platform::Result<std::size_t> got = file.readAt(from, bytes);
    if (!got) return platform::Failure{got.error()};
    if (*got < bytes.size()) return Held::Changed;  // cut short since
    for (const Kept& kept : step.kept)
        if (!std::equal(kept.bytes.begin(), kept.bytes.end(),
                        bytes.begin() + static_cast<std::ptrdiff_t>(kept.position - from)))
            return Held::Changed;
    return Held::AsDecided;
}

// Applies a step's edits (with `edit`) and closes its file; a file that is no longer as it was
// decided on is neither written nor closed.
Writer::Applied Writer::Apply(Step& step, bool edit) {
    Applied applied;
    platform::File& file = *step.file.decided.setup->file;
    if (edit && !step.writes.empty()) {
        platform::Result<Held> held = Held::AsDecided;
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
        if (!held) {
            applied.failure = EditFailure{"Error reading file %s.", held.error()};
            edit = false;
        }
    }
    if (edit) {
        try {
            applied.failure = ApplyEdits(file, step.file.decided.edits);
        } catch (const std::bad_alloc&) {
            applied.outOfMemory = true;
            return applied;
        }
    }
    applied.closed = file.close();
    return applied;
}

void Writer::flush() {
    if (steps_.empty()) return;
    if (checkAhead_) checkAhead();
    // A preview writes no records: its files are as good as recorded.
    const platform::Status undoWritten = preview_ ? platform::Status{} : undo_.commit();
    std::vector<Step> steps = std::move(steps_);
    steps_.clear();
    waiting_.clear();
    undoBytes_ = 0;
    if (undoWritten && !preview_) writeAhead(steps);
    for (Step& step : steps) finish(step, undoWritten);
}

// Where files are read ahead, the files of a batch are written and closed on the read-ahead's
// workers at once, each on its own, so that the waits of a slow file system overlap; their
// ends are told afterwards, in order, as if each had been written at its turn.  (Every write
// of a file still comes in its order; only writes to different files overlap.)
void Writer::writeAhead(std::vector<Step>& steps) {
    if (!files_.readingAhead()) return;
    std::vector<std::function<void()>> tasks;
    tasks.reserve(steps.size());
    for (Step& step : steps)
        if (step.file.decided.setup) tasks.emplace_back([&step] { step.applied = Apply(step, true); });
    files_.runAll(tasks);
}

// A step whose file changed after its undo record was taken is decided anew on what the file
// holds now, read through the same descriptor, and its new undo record is taken: false when
// the file cannot be read again or was decided often enough.
bool Writer::decideAgain(Step& step) {
    if (step.decisions >= kMostDecisions) return false;
    ++step.decisions;
    Decided& decided = step.file.decided;
    if (!ReadAgain(*decided.setup)) return false;
    Opened now;
    now.result = OpenResult::Opened;
    now.setup = std::move(*decided.setup);
    decided = step.file.decideAgain(std::move(now));
    // Read again through the descriptor it had, the file is usable as it was.
    step.writes = PlannedWrites(decided.edits);
    record(step);
    return true;
}

Writer::Ended Writer::settle(Step& step, const platform::Status& undoWritten) {
    Ended ended;
    if (step.outOfMemory) {
        ended.end = End::OutOfMemory;
        return ended;
    }
    if (!step.file.decided.setup) {
        ended.end = End::NotOpened;
        return ended;
    }
    bool recorded = undoWritten || step.writes.empty();
    int undoError = undoWritten.error();  // why its record is not on the disk
    if (!preview_ && recorded) {
        if (!step.applied) step.applied = Apply(step, true);
        // Written only as it was decided on: a file changed since is decided again, and
        // written once its new record is on the disk too.
        while (step.applied->changed && decideAgain(step)) {
            const platform::Status committed = step.writes.empty() ? platform::Status{} : undo_.commit();
            recorded = static_cast<bool>(committed);
            undoError = committed.error();
            step.applied.reset();
            if (!recorded) break;
            step.applied = Apply(step, true);
        }
    }
    Decided& decided = step.file.decided;
    if (!decided.setup) {
        ended.end = End::NotOpened;  // decided again of none
        return ended;
    }
    ended.writes = !step.writes.empty();
    if (preview_) {
        if (ended.writes) preview_->keep(step.file.name.upper, Edited(std::move(decided.setup->image), decided.edits));
        ended.end = End::Previewed;
    } else if (!recorded) {
        // Nothing is written that could not be backed out.
        ended.end = End::UndoFailed;
        ended.error = undoError;
    } else if (step.applied->changed) {
        (void)decided.setup->file->close();  // nothing was written to it
        ended.end = End::Changed;
    } else if (step.applied->outOfMemory) {
        ended.end = End::WriteFailed;
        ended.failure = kOutOfMemory;
    } else {
        // An image of the file read ahead before this write is of no use any more.
        if (ended.writes) files_.written(step.file.name.upper);
        if (step.applied->failure) {
            ended.end = End::WriteFailed;
            ended.failure = step.applied->failure->format;
            ended.error = step.applied->failure->error;
        }
    }
    // Whatever was written, a failed close may have lost it.
    if (!step.applied) step.applied = Apply(step, false);
    if (ended.end == End::Written && ended.writes && !step.applied->closed) {
        ended.end = End::CloseFailed;
        ended.error = step.applied->closed.error();
    }
    return ended;
}

void Writer::finish(Step& step, const platform::Status& undoWritten) {
    Ended ended;
    try {
        ended = settle(step, undoWritten);
    } catch (const std::bad_alloc&) {
        ended = {};
        ended.end = End::OutOfMemory;
    }
    step.file.told(ended);
}

}  // namespace usrdef::store
