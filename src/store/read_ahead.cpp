// The read-ahead pool.
#include "store/read_ahead.h"

#include <algorithm>
#include <new>

namespace usrdef::store {

ReadAhead::ReadAhead(platform::Directory& directory, Access access, Source source)
    : directory_(directory), access_(access), source_(std::move(source)), ahead_(directory.readAhead()) {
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
    if (workers_.empty()) ahead_ = 0;
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    workers_.clear();  // waits for each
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
        const platform::SetupFileName name = slot->name;
        lock.unlock();
        bool deferred = false;
        Opened opened;
        try {
            opened = OpenSetupFile(directory_, name, access_, {.stamp = true, .largestImage = kLargestImageAhead, .deferred = &deferred});
        } catch (const std::bad_alloc&) {
            deferred = true;  // tried again at its turn, when nothing else is held
        }
        lock.lock();
        slot->opened = std::move(opened);
        slot->deferred = deferred;
        slot->ready = true;
        done_.notify_all();
    }
}

void ReadAhead::fill() {
    while (!sourceEnded_) {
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
            slots_.push_back(Slot{std::move(*name), {}, false, false});
            jobs_.push_back(&slots_.back());
        }
        wake_.notify_one();
    }
}

std::optional<ReadAhead::Next> ReadAhead::next() {
    if (ahead_ == 0) {
        std::optional<platform::SetupFileName> name = sourceEnded_ ? std::nullopt : source_();
        if (!name) {
            sourceEnded_ = true;
            return std::nullopt;
        }
        Opened opened = OpenSetupFile(directory_, *name, access_);
        return Next{std::move(*name), std::move(opened)};
    }
    fill();
    std::unique_lock<std::mutex> lock(mutex_);
    if (slots_.empty()) return std::nullopt;
    done_.wait(lock, [this] { return slots_.front().ready; });
    Slot slot = std::move(slots_.front());
    slots_.pop_front();
    lock.unlock();
    fill();  // the workers go on while the loop works on this one
    if (slot.deferred) slot.opened = OpenSetupFile(directory_, slot.name, access_);
    return Next{std::move(slot.name), std::move(slot.opened)};
}

void ReadAhead::release(std::unique_ptr<platform::File> file) {
    if (!file) return;
    if (ahead_ == 0) {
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
