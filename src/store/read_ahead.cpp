// The read-ahead pool.
#include "store/read_ahead.h"

#include <algorithm>
#include <new>

namespace usrdef::store {
ReadAhead::ReadAhead(platform::Directory& directory, Access access, Source source, Prepare prepare, bool writes)
    : directory_(directory),
      access_(access),
      source_(std::move(source)),
      prepare_(std::move(prepare)),
      writes_(writes) {
    const platform::ReadAheadSetting setting = directory.readAhead();
    ahead_ = setting.files;
    slowOpen_ = setting.slowOpen;
    // Making lines for the processors: one processor is left to the loop, and one worker alone
    // would cost more in handing files over than it saves.
    if (prepare_ && setting.processors > 2)
        preparingWorkers_ = std::min({ahead_, kMostPreparingWorkers, setting.processors - 1});
    if (ahead_ > 0 && slowOpen_.count() <= 0)
        readingAhead_ = startPool(std::min(ahead_, kMostWorkers));
    else if (preparingWorkers_ > 0)
        readingAhead_ = startPool(preparingWorkers_);
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    workers_.join();
}

// Starts workers until there are that many; false when there is none.
bool ReadAhead::startPool(std::size_t workers) {
    if (workers <= poolAsked_) return !workers_.empty();
    poolAsked_ = workers;
    try {
        while (workers_.size() < workers && workers_.start([this] { work(); })) {
        }
    } catch (const std::bad_alloc&) {
        // As many workers as there was memory for.
    }
    if (workers_.empty()) ahead_ = 0;  // no thread to be had: every file at its turn
    return !workers_.empty();
}

std::chrono::microseconds ReadAhead::waitedSince(std::chrono::steady_clock::time_point start,
                                                 std::chrono::microseconds busy) const {
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    return std::max(std::chrono::microseconds{0}, took - (platform::ThreadTime() - busy));
}

void ReadAhead::timed(std::chrono::microseconds waited) {
    if (ahead_ == 0 || slowOpen_.count() <= 0) return;
    times_[timedCount_++ % kTimedFiles] = waited;
    if (timedCount_ < kTimedFiles) return;
    std::array<std::chrono::microseconds, kTimedFiles> sorted = times_;
    std::nth_element(sorted.begin(), sorted.begin() + kTimedFiles / 2, sorted.end());
    const std::chrono::microseconds median = sorted[kTimedFiles / 2];
    // Slow files are read ahead on the whole pool; lines made for their processors go on being
    // made on the workers when files are fast again.
    if (median >= slowOpen_) readingAhead_ = startPool(std::min(ahead_, kMostWorkers));
    if (readingAhead_ && median < slowOpen_ / 2 && preparingWorkers_ == 0) readingAhead_ = false;
}

Opened ReadAhead::openAtTurn(const platform::SetupFileName& name) {
    return OpenSetupFile(directory_, name, access_, {.stamp = writes_});
}

Opened ReadAhead::openTimed(const platform::SetupFileName& name) {
    const auto start = std::chrono::steady_clock::now();
    Opened opened = OpenSetupFile(directory_, name, access_, {.stamp = writes_, .room = &room_});
    timed(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
    return opened;
}

// Runs the first task of runAll not yet begun, if any (the lock held on entry and return).
bool ReadAhead::runTask(std::unique_lock<std::mutex>& lock) {
    if (tasks_.empty()) return false;
    const std::function<void()>* task = tasks_.front();
    tasks_.pop_front();
    lock.unlock();
    (*task)();
    lock.lock();
    if (--tasksLeft_ == 0) tasksDone_.notify_all();
    return true;
}

void ReadAhead::runAll(std::span<const std::function<void()>> tasks) {
    if (!readingAhead_ || workers_.empty()) {
        for (const std::function<void()>& task : tasks) task();
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    for (const std::function<void()>& task : tasks) tasks_.push_back(&task);
    tasksLeft_ += tasks.size();
    wake_.notify_all();
    while (runTask(lock)) {
    }
    tasksDone_.wait(lock, [this] { return tasksLeft_ == 0; });
}

void ReadAhead::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto hasWork = [this] { return stopping_ || !jobs_.empty() || !toClose_.empty() || !tasks_.empty(); };
    for (;;) {
        ++idle_;
        wake_.wait(lock, hasWork);
        --idle_;
        // The loop waits for the tasks: they come before the files ahead.
        if (runTask(lock)) continue;
        if (!toClose_.empty()) {
            std::unique_ptr<platform::File> file = std::move(toClose_.back());
            toClose_.pop_back();
            lock.unlock();
            (void)file->close();  // one whose close the loop does not need to see
            file.reset();
            lock.lock();
            continue;
        }
        if (stopping_) return;
        // What is left to have woken it: a file ahead.
        Slot& slot = *jobs_.front();
        jobs_.pop_front();
        slot.taken = true;
        if (!spare_.empty()) {
            slot.prepared = std::move(spare_.back());
            spare_.pop_back();
        }
        lock.unlock();
        readOne(slot);
        slot.ready.store(true);
        if (loopWaiting_.load()) {
            // The loop is past its look at the slot or in its wait: either way it sees this.
            { const std::lock_guard<std::mutex> wait(mutex_); }
            done_.notify_one();
        }
        lock.lock();
    }
}

void ReadAhead::readOne(Slot& slot) const {
    bool deferred = false;
    const auto start = std::chrono::steady_clock::now();
    const std::chrono::microseconds busy = platform::ThreadTime();
    try {
        slot.opened = OpenSetupFile(directory_, slot.name, access_,
                                    {.stamp = !prepare_,  // lines made ahead are of a file that is not written
                                     .largestImage = prepare_ ? kLargestPreparedAhead : kLargestImageAhead,
                                     .deferred = &deferred});
    } catch (const std::bad_alloc&) {
        deferred = true;  // tried again at its turn, when nothing else is held
    }
    // The wait to open and read says whether files are slow; making lines does not.
    slot.waited = waitedSince(start, busy);
    Opened& opened = slot.opened;
    // Recycled lines, if the slot was given some: their room is used again.
    std::optional<text::Lines> lines = std::move(slot.prepared);
    slot.prepared.reset();
    if (prepare_ && opened.result == OpenResult::Opened) {
        try {
            if (!lines) {
                lines.emplace();
                lines->reserve(kPreparedRoom);
            }
            lines->clear();
            prepare_(slot.name, opened.setup.image, *lines);
            slot.prepared = std::move(lines);
        } catch (const std::bad_alloc&) {
            slot.prepared.reset();  // made at its turn instead
        }
        // The lines are all the loop needs of the file.
        if (slot.prepared) {
            (void)opened.setup.file->close();  // only read: a failed close loses nothing
            opened.setup.file.reset();
            std::vector<std::uint8_t>().swap(opened.setup.image);
        }
    }
    slot.deferred = deferred;
}

void ReadAhead::fill() {
    if (!readingAhead_ || sourceEnded_) return;
    // Only this thread changes slots_ itself (the workers reach its slots through jobs_), so it
    // looks at it without the lock.
    if (slots_.size() >= ahead_) return;
    const std::size_t room = ahead_ - slots_.size();
    std::vector<platform::SetupFileName> names;
    while (names.size() < room) {
        std::optional<platform::SetupFileName> name = source_();
        if (!name) {
            sourceEnded_ = true;
            break;
        }
        names.push_back(std::move(*name));
    }
    if (names.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (text::Lines& lines : returned_) spare_.push_back(std::move(lines));
    returned_.clear();
    for (platform::SetupFileName& name : names) {
        slots_.emplace_back();
        slots_.back().name = std::move(name);
        jobs_.push_back(&slots_.back());
    }
    // As many idle workers as there are files for them are woken; a busy worker takes the rest
    // next.
    const std::size_t wake = std::min(idle_, names.size());
    for (std::size_t i = 0; i < wake; ++i) wake_.notify_one();
}

std::optional<ReadAhead::Next> ReadAhead::next() {
    fill();
    // A slot that is ready is the loop's alone: it is taken without the lock.
    if (!slots_.empty() && slots_.front().ready.load()) return takeFront();
    std::unique_lock<std::mutex> lock(mutex_);
    if (slots_.empty()) {
        // Nothing read ahead: the next file is opened at its turn.
        lock.unlock();
        std::optional<platform::SetupFileName> name = sourceEnded_ ? std::nullopt : source_();
        if (!name) {
            sourceEnded_ = true;
            return std::nullopt;
        }
        Opened opened = openTimed(*name);
        return Next{std::move(*name), std::move(opened)};
    }
    Slot& front = slots_.front();
    if (!front.taken) {
        // No worker has got to it yet: opened here at once rather than waiting for one.
        jobs_.pop_front();  // the jobs are in the slots' order
        platform::SetupFileName name = std::move(front.name);
        slots_.pop_front();
        lock.unlock();
        fill();
        Opened opened = openTimed(name);
        return Next{std::move(name), std::move(opened)};
    }
    loopWaiting_.store(true);
    done_.wait(lock, [&front] { return front.ready.load(); });
    loopWaiting_.store(false);
    lock.unlock();
    return takeFront();
}

// Hands out the first slot, which its worker is done with.
std::optional<ReadAhead::Next> ReadAhead::takeFront() {
    Slot& front = slots_.front();
    Next next{std::move(front.name), std::move(front.opened), true, std::move(front.prepared)};
    const bool again = front.deferred || front.stale;
    const std::chrono::microseconds waited = front.waited;
    slots_.pop_front();
    timed(waited);
    fill();  // the workers go on while the loop works on this one
    if (again) {
        if (next.opened.setup.file) (void)next.opened.setup.file->close();  // only read so far
        Opened opened = openAtTurn(next.name);
        return Next{std::move(next.name), std::move(opened)};
    }
    return next;
}

void ReadAhead::written(std::string_view upper) {
    // A slot no worker has taken yet is read after the write; one handed out is the loop's.
    std::lock_guard<std::mutex> lock(mutex_);
    for (Slot& slot : slots_)
        if (slot.taken && slot.name.upper == upper) slot.stale = true;
}

void ReadAhead::release(std::unique_ptr<platform::File> file) {
    if (!file) return;
    if (!readingAhead_) {
        (void)file->close();  // one whose close the loop does not need to see
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        toClose_.push_back(std::move(file));
        if (idle_ == 0) return;
    }
    wake_.notify_one();
}

}  // namespace usrdef::store
