// Reading setup files ahead of the loop that works on them.  While the loop decides and
// writes one file, a small pool of workers opens and reads the next ones, so that the waits
// of a network file system overlap; the loop is handed the files in its own order, each as
// OpenSetupFile would have opened it at its turn.  Where files open and read faster than a
// thread can be handed work (a local disk, the page cache), the pool would only cost time:
// files are then opened at their turn.  The time the last files waited to open and read
// decides: from the directory's slowOpen on (the median over kTimedFiles files, which one file
// held up by something else does not move) they are read ahead, below half of it at their turn
// again.  A file opened at its turn waited its whole time; one read on a worker, its time less
// the processor time it took, which a thread just started also spends on its first files.
//
// A mode whose work on a file is a long computation on its image alone (the report) gives it
// to the read-ahead as well: the workers make it of the files they read.  That is work for
// processors, not waits: where the run may use three processors or more, a few workers read
// and make it whatever the files' time to open, and the whole pool once files are slow.
// And a loop that writes many files at once hands the writes to the same workers, so that the
// waits of a slow file system overlap.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "store/setup_file.h"
#include "store/workers.h"
#include "text/lines.h"

namespace usrdef::store {

class ReadAhead {
public:
    // The names of the files, in the loop's order; none after the last.  Called on the thread
    // that calls next(), never on a worker.
    using Source = std::function<std::optional<platform::SetupFileName>()>;

    // The most workers; the directory says how many files ahead (0: none, every file is then
    // opened by next() itself).
    static constexpr std::size_t kMostWorkers = 8;
    // A file larger than this is not read ahead but at its turn, so that the images held ahead
    // stay small whatever the files' sizes.
    static constexpr std::uint64_t kLargestImageAhead = 256 * 1024;
    // Where the workers make lines of the files (some three characters a byte), they hold the
    // lines of the files ahead, and no descriptor or image, and take no file larger than this.
    // Each file's lines are gathered in room of kPreparedRoom made once and used again for file
    // after file: room that grew for a larger file and was freed on another thread would be
    // kept by both, and the memory would grow with the number of files.
    static constexpr std::uint64_t kLargestPreparedAhead = 64 * 1024;
    static constexpr std::size_t kPreparedRoom = 64 * 1024;
    // The workers that make lines while files open fast: one a processor but the loop's, from
    // two up to this many.
    static constexpr std::size_t kMostPreparingWorkers = 4;
    // The files whose median wait to open and read decides whether files are read ahead.
    static constexpr std::size_t kTimedFiles = 8;

    // Gathers the lines a mode says of a file, made of its name and image alone, into lines
    // given empty; done on a worker for the files read ahead.
    using Prepare = std::function<void(const platform::SetupFileName&, std::span<const std::uint8_t>, text::Lines&)>;

    // With `writes`, the loop writes the files it is handed: every file, also one opened at its
    // turn, is stamped before it is read, so that a change made since can be seen before a write.
    ReadAhead(platform::Directory& directory, Access access, Source source, Prepare prepare = {}, bool writes = false);
    // Stops the workers; the files read ahead and not handed out are closed unused.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    struct Next {
        platform::SetupFileName name;
        Opened opened;
        bool readAhead = false;  // opened and read on a worker, before its turn
        // What `prepare` made of the image on a worker, when it did; the file is then closed
        // and its image dropped.
        std::optional<text::Lines> prepared{};
    };
    // The next file of the source, opened (or not) as OpenSetupFile says; none after the last.
    std::optional<Next> next();

    // Opens a file at its turn, as next() does when it is not read ahead: stamped where the
    // loop writes it.  For a file the loop must open again (one that could not be used as it
    // was handed out, or that was written since).
    Opened openAtTurn(const platform::SetupFileName& name);

    // Closes a file the loop is done with and whose close it does not need to see: on a worker
    // when reading ahead.
    void release(std::unique_ptr<platform::File> file);

    // Says that the loop wrote the file of that upper-cased name: an image of it that a worker
    // has read (or is reading) is not handed out, the file is opened again at its turn.
    void written(std::string_view upper);

    // Gives back the image of a file the loop is done with: the next file opened at its turn is
    // read into its room (one larger than kLargestImageAhead is let go).
    void recycle(std::vector<std::uint8_t> image) {
        if (image.capacity() <= kLargestImageAhead) room_ = std::move(image);
    }

    // Gives back the lines handed out as Next::prepared once they are said, so that the
    // workers gather the next files' lines in their room: what a worker makes is then never
    // freed by another thread, which would make the memory of the process grow.
    void recycle(text::Lines lines) { returned_.push_back(std::move(lines)); }

    // True while files are read ahead (else each is opened at its turn).
    bool readingAhead() const { return readingAhead_; }

    // Runs every task and returns when all have run: on the workers and this thread at once
    // while files are read ahead, else one after the other on this thread.  A task must not
    // throw.
    void runAll(std::span<const std::function<void()>> tasks);

private:
    struct Slot {
        platform::SetupFileName name;
        Opened opened;
        bool taken = false;  // a worker is opening it: the fields below are its until ready
        // The worker has opened it (set without the lock, after everything else).
        std::atomic<bool> ready{false};
        bool deferred = false;                // not read ahead: next() opens it
        std::chrono::microseconds waited{0};  // the worker's wait to open and read it
        bool stale = false;                   // written by the loop since a worker began to read it
        std::optional<text::Lines> prepared{};
    };

    Opened openTimed(const platform::SetupFileName& name);
    // The time the calling worker waited since the start, which was (time, its thread time).
    std::chrono::microseconds waitedSince(std::chrono::steady_clock::time_point start,
                                          std::chrono::microseconds busy) const;
    void timed(std::chrono::microseconds waited);
    bool startPool(std::size_t workers);
    void readOne(Slot& slot) const;
    std::optional<Next> takeFront();
    bool runTask(std::unique_lock<std::mutex>& lock);
    void fill();
    void work();

    platform::Directory& directory_;
    Access access_;
    Source source_;
    Prepare prepare_;
    bool writes_ = false;
    std::size_t ahead_ = 0;
    // Lines are made on the workers whatever the files' time to open, on this many of them
    // until files are slow (0: only while files are read ahead for their slowness).
    std::size_t preparingWorkers_ = 0;
    std::size_t poolAsked_ = 0;  // the most workers startPool was asked for
    std::chrono::microseconds slowOpen_{0};
    bool sourceEnded_ = false;
    bool readingAhead_ = false;                                   // files are read ahead (else at their turn)
    std::array<std::chrono::microseconds, kTimedFiles> times_{};  // of the last files, round
    std::size_t timedCount_ = 0;

    std::mutex mutex_;
    std::condition_variable wake_;  // a worker has something to do, or must stop
    std::condition_variable done_;  // a slot is ready
    std::deque<Slot> slots_;        // the files ahead, in order
    std::deque<Slot*> jobs_;        // slots no worker has taken yet
    std::vector<std::unique_ptr<platform::File>> toClose_;
    std::vector<std::uint8_t> room_;                  // a recycled image, for the next file opened by the loop
    std::vector<text::Lines> returned_;               // recycled, not yet handed to the workers (the loop's)
    std::vector<text::Lines> spare_;                  // recycled, for the workers
    std::deque<const std::function<void()>*> tasks_;  // of runAll, not yet begun
    std::size_t tasksLeft_ = 0;                       // of runAll, not yet ended
    std::condition_variable tasksDone_;
    bool stopping_ = false;
    std::size_t idle_ = 0;                  // workers waiting for something to do
    std::atomic<bool> loopWaiting_{false};  // next() waits for the first slot
    Workers workers_;                       // last: stopped first
};

}  // namespace usrdef::store
