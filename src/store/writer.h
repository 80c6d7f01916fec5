// The one place that writes setup files: it takes the edits an operation decided for each file,
// with a way to decide again for a file that changed since it was read, writes them in batches
// and gives back how each file ended.  It prints nothing; the caller says the lines.
//
// The rules of the write order, each with the test that guards it (tests/store/writer_test.cpp,
// WriterTest):
//  1. No byte of a setup file is written before that file's undo record is on the disk: the
//     records of a batch are synced, then its files are written; a batch holds at most
//     kBatchFiles files and kBatchUndoBytes bytes of records (UndoRecordIsSyncedFirstAndEndsComeInOrder).
//  2. A file whose undo record cannot be made durable is not written at all, and its end says
//     why; the next batch tries again (UndoFailureWritesNothing).  Whichever call of a batch
//     fails, no file is changed without its record on the disk (FaultAtEveryCall).
//  3. A file read ahead is checked at its turn, through the descriptor its edits go through,
//     before its record is made: one changed since it was read is opened and decided again
//     (ChangedBeforeItsRecordIsDecidedAgain).
//  4. Just before its first write a file must still hold what it was decided on (its stamp,
//     its size, the bytes its writes meet): one changed since is read and decided again once,
//     and written after its new record is on the disk; one changed yet again is left as it is
//     (ChangedBeforeItsWriteIsDecidedAgain).
//  5. A file that cannot be opened beside the batch's files (descriptors running out) is opened
//     again once they are written and closed (DescriptorsRunningOutRetryAfterTheBatch).
//  6. A file met twice is decided on what its first turn left: that turn is written first
//     (FileMetTwiceIsDecidedOnItsFirstTurn).
//  7. A preview writes nothing and keeps the image the run would have left, which the later
//     steps of the run are shown (PreviewWritesNothingAndKeepsTheImage).
//  8. Each file's end is told in the order the files came, whatever order the workers wrote
//     them in (UndoRecordIsSyncedFirstAndEndsComeInOrder).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "format/edit.h"
#include "format/undo.h"
#include "platform/platform.h"
#include "store/read_ahead.h"
#include "store/setup_file.h"
#include "store/undo_log.h"

namespace usrdef::store {

// Whether the edits write any byte (and so need an undo record).
bool Writes(std::span<const format::Edit> edits);

// The image with the edits made, as the file would be after them (the checks change nothing).
std::vector<std::uint8_t> Edited(std::vector<std::uint8_t> image, std::span<const format::Edit> edits);

// A preview's setup files as the run would have left them so far, by upper-cased name: what
// the later steps of the run are shown when they open them.
class PreviewImages {
public:
    // The image kept of the file, or null when the run has not changed it.
    const std::vector<std::uint8_t>* find(std::string_view upper) const;
    void keep(const std::string& upper, std::vector<std::uint8_t> image) { images_[upper] = std::move(image); }
    bool empty() const { return images_.empty(); }

private:
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> images_;
};

class Writer {
public:
    // A batch is written when it holds this many files (each holds a descriptor open) or this
    // many bytes of undo records: enough to make one sync cheap per file, few enough to keep
    // the memory and the descriptors of the run small (a file waiting holds some 2.4 KiB: with
    // 128 files the memory of a run of many files stays within 100 KiB of a run of a hundred).
    static constexpr std::size_t kBatchFiles = 128;
    static constexpr std::size_t kBatchUndoBytes = 16 * 1024 * 1024;
    // The images a batch keeps until it is written, where its files are checked then.
    static constexpr std::size_t kBatchImageBytes = 4 * 1024 * 1024;
    // The most times a file is decided on what it holds in one turn: once as it was read, once
    // more when someone changed it before it could be written.
    static constexpr int kMostDecisions = 2;

    // How a file's turn ended.
    enum class End {
        NotOpened,    // it could not be used (as given, or when opened again)
        Written,      // every edit was made and the file closed
        WriteFailed,  // an edit failed: `failure` is its format, `error` the file's error
        CloseFailed,  // every edit was made, but the close that followed failed (`error`)
        UndoFailed,   // its undo record could not be made durable (`error`): nothing was written
        Changed,      // someone changed it while it waited: it was left as it was then
        Previewed,    // a preview: nothing was written, the image it would have is kept
        OutOfMemory,  // there was no memory to finish its turn: nothing was written
    };
    struct Ended {
        End end = End::Written;
        const char* failure = nullptr;
        int error = 0;
        bool writes = false;  // the edits it ended with write bytes
    };

    // What an operation decided for a file: the file as it was used (none when it could not
    // be) and its edits.
    struct Decided {
        std::optional<SetupFile> setup;
        std::vector<format::Edit> edits;
    };
    // Decides again for a file that changed since it was decided: given the file as it is now
    // (opened again, or read again through its descriptor), it gives the new decision.
    using DecideAgain = std::function<Decided(Opened now)>;
    // Told how a file ended, at its turn; must not throw.
    using Told = std::function<void(const Ended&)>;

    struct File {
        platform::SetupFileName name;
        Decided decided;
        DecideAgain decideAgain;
        Told told;
    };

    // The files come from `files`, which the writer opens again through; their records go to
    // `undo`.  With `preview`, nothing is written and the images are kept there.
    Writer(ReadAhead& files, UndoLog& undo, PreviewImages* preview) : files_(files), undo_(undo), preview_(preview) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() { flush(); }

    // The file handed out, as it is to be decided on at its turn: one met again while its first
    // turn waits is written first and opened again; one read ahead that could not be used, or
    // (where the batch is not checked at its write) that changed since it was read, is opened
    // again; one that cannot be opened beside the batch's files is opened again once they are
    // written.
    Opened take(ReadAhead::Next& file);
    // Adds a decided file to the batch, which is written once it is full.
    void add(File file);
    // Writes every file waiting and tells how each ended, in order.
    void flush();

private:
    struct Kept {
        std::uint32_t position = 0;
        std::vector<std::uint8_t> bytes;
    };
    // What writing a file's edits and closing it gave.
    struct Applied {
        std::optional<EditFailure> failure;             // of the edit that failed
        platform::Status closed = platform::Failure{};  // the close; failed until it is made
        bool outOfMemory = false;                       // the edits could not be applied for want of memory
        // Nothing was written: the file is not as it was decided on (still open, to be read again).
        bool changed = false;
    };
    struct Step {
        File file;
        std::vector<format::PlannedWrite> writes;  // the edits' writes, as the undo file holds them
        std::optional<Applied> applied{};          // when written before its turn to be told
        // Once its undo record is taken: the size and the bytes at each write of the image it
        // was decided on, which the file must still hold just before its first write.
        std::uint64_t decidedSize = 0;
        std::vector<Kept> kept{};
        int decisions = 1;         // how often it was decided on what the file held
        bool outOfMemory = false;  // deciding it again ran out of memory
    };
    enum class Held { AsDecided, Changed };

    void record(Step& step);
    void checkAhead();
    void writeAhead(std::vector<Step>& steps);
    bool decideAgain(Step& step);
    Ended settle(Step& step, const platform::Status& undoWritten);
    void finish(Step& step, const platform::Status& undoWritten);
    static platform::Result<Held> Holding(Step& step);
    static Applied Apply(Step& step, bool edit);

    ReadAhead& files_;
    UndoLog& undo_;
    PreviewImages* preview_;
    std::vector<Step> steps_;
    std::unordered_set<std::string> waiting_;  // the names of steps_
    std::size_t undoBytes_ = 0;
    // The batch's files read ahead are checked for changes all at once before it is written,
    // on the read-ahead's workers, and their undo records are taken then: until then each
    // step keeps its image.
    bool checkAhead_ = false;
    std::size_t imageBytes_ = 0;
};

}  // namespace usrdef::store
