// The read-ahead pool.
#include "store/read_ahead.h"

#include <algorithm>
#include <new>

namespace usrdef::store {

ReadAhead::ReadAhead(platform::Directory& directory, Access access, Source source)
    : directory_(directory), access_(access), source_(std::move(source)) {
    const platform::ReadAheadSetting setting = directory.readAhead();
    ahead_ = setting.files;
    slowOpen_ = setting.slowOpen;
    if (ahead_ > 0 && slowOpen_.count() <= 0) readingAhead_ = startPool();
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    workers_.clear();  // waits for each
}

bool ReadAhead::startPool() {
    if (!workers_.empty()) return true;
    const std::size_t workers = std::min(ahead_, kMostWorkers);
    try {
        for (std::size_t i = 0; i < workers; ++i) {
            std::unique_ptr<platform::Worker> worker = directory_.startWorker([this] { work(); });
            if (!worker) break;
            workers_.push_back(std::move(worker));
        }
    } catch (const std::bad_alloc&) {
        // As many workers as there was memory for.
    }
    if (workers_.empty()) ahead_ = 0;  // no thread to be had: every file at its turn
    return !workers_.empty();
}

void ReadAhead::timed(std::chrono::microseconds took) {
    if (ahead_ == 0 || slowOpen_.count() <= 0) return;
    times_[timedCount_++ % kTimedFiles] = took;
    if (timedCount_ < kTimedFiles) return;
    std::chrono::microseconds total{0};
    for (std::chrono::microseconds time : times_) total += time;
    const std::chrono::microseconds mean = total / static_cast<long>(kTimedFiles);
    if (!readingAhead_ && mean >= slowOpen_) readingAhead_ = startPool();
    if (readingAhead_ && mean < slowOpen_ / 2) readingAhead_ = false;
}

Opened ReadAhead::openTimed(const platform::SetupFileName& name) {
    const auto start = std::chrono::steady_clock::now();
    Opened opened = OpenSetupFile(directory_, name, access_);
    timed(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
    return opened;
}

void ReadAhead::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty() || !toClose_.empty(); });
        if (!toClose_.empty()) {
            std::unique_ptr<platform::File> file = std::move(toClose_.back());
            toClose_.pop_back();
            lock.unlock();
            file->close();
            file.reset();
            lock.lock();
            continue;
        }
        if (stopping_) return;
        Slot* slot = jobs_.front();
        jobs_.pop_front();
        slot->taken = true;
        const platform::SetupFileName name = slot->name;
        lock.unlock();
        bool deferred = false;
        Opened opened;
        const auto start = std::chrono::steady_clock::now();
        try {
            opened = OpenSetupFile(directory_, name, access_,
                                   {.stamp = true, .largestImage = kLargestImageAhead, .deferred = &deferred});
        } catch (const std::bad_alloc&) {
            deferred = true;  // tried again at its turn, when nothing else is held
        }
        const auto took =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        lock.lock();
        slot->opened = std::move(opened);
        slot->deferred = deferred;
        slot->took = took;
        slot->ready = true;
        done_.notify_all();
    }
}

void ReadAhead::fill() {
    while (readingAhead_ && !sourceEnded_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (slots_.size() >= ahead_) return;
        }
        std::optional<platform::SetupFileName> name = source_();
        if (!name) {
            sourceEnded_ = true;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slots_.push_back(Slot{std::move(*name), {}, false, false, false, {}});
            jobs_.push_back(&slots_.back());
        }
        wake_.notify_one();
    }
}

std::optional<ReadAhead::Next> ReadAhead::next() {
    fill();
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
        Slot slot = std::move(front);
        slots_.pop_front();
        lock.unlock();
        fill();
        slot.opened = openTimed(slot.name);
        return Next{std::move(slot.name), std::move(slot.opened)};
    }
    done_.wait(lock, [this] { return slots_.front().ready; });
    Slot slot = std::move(slots_.front());
    slots_.pop_front();
    lock.unlock();
    timed(slot.took);
    fill();  // the workers go on while the loop works on this one
    if (slot.stale && slot.opened.setup.file) slot.opened.setup.file->close();
    if (slot.deferred || slot.stale) {
        slot.opened = OpenSetupFile(directory_, slot.name, access_);
        return Next{std::move(slot.name), std::move(slot.opened)};
    }
    return Next{std::move(slot.name), std::move(slot.opened), true};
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
        file->close();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        toClose_.push_back(std::move(file));
    }
    wake_.notify_one();
}

}  // namespace usrdef::store
