// The per-file steps of the modes: each takes a setup file as the read-ahead of its loop handed
// it out (opened at its turn, or read ahead on a worker), lets the operation decide, says its
// lines, applies its edits and closes the file.  Each gives 0, or -1 when the file could not be
// used or the operation could not do its work (each reported in one line that names the file).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/run.h"
#include "format/records.h"
#include "format/undo.h"
#include "ops/change.h"
#include "ops/query.h"
#include "ops/trace.h"
#include "platform/platform.h"
#include "store/datafile.h"
#include "store/read_ahead.h"
#include "store/setup_file.h"

namespace usrdef::app {

// `files` is the read-ahead the file came from: the files a step does not write are closed on
// one of its workers, where it has any.

// Collects the user's default into the datafile (none in a preview); a failed write of it is
// the writer's.
int CollectFile(Run& run, store::ReadAhead::Next file, store::ReadAhead& files, store::DatafileWriter* datafile);

// What a restore pass tallies for its summary line.
using RestoreCounts = ops::RestoreCounts;

// What a change pass tallies: the records and files its "Changed in" lines name, and the
// files that could not be used or written.
struct ChangeCounts {
    unsigned long records = 0;
    unsigned long files = 0;
    unsigned long failed = 0;
};

// Setup files decided and waiting to be written.  Their undo records are made durable
// together, then each file is written and its lines said, in the order the files came, so that
// a file is never written before its record is on the disk and one sync serves many files.  In
// a preview nothing is written, and each file's image as the run would have left it is kept for
// the steps that follow.
//
// The files come from the loop's read-ahead (`files`, which the batch opens again through): each
// is taken as it is at its turn (one read ahead that changed since it was read, or that could
// not be used, is opened and read again), and every file the batch writes is read again where
// the read-ahead holds it already.
class WriteBatch {
public:
    WriteBatch(Run& run, store::ReadAhead& files) : run_(run), files_(files) {}
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;
    ~WriteBatch() { flush(); }

    // Restores a saved record: the matching entry is marked and written as the Default
    // Printer.  With t (or n) the decision is said after the restore's own line.
    void restore(store::ReadAhead::Next file, const format::DefaultPrinter& saved, RestoreCounts& counts);
    // Applies the change lines; with t (or n) every record they changed is said after the file.
    void change(store::ReadAhead::Next file, const std::vector<ops::ChangeLine>& lines, ChangeCounts& counts);
    // Writes and says everything waiting.
    void flush();

    // How a file's turn ended (Changed: someone changed it while it waited, and it was left as
    // it was then).
    enum class End { NotOpened, Written, WriteFailed, UndoFailed, Previewed, Changed };
    // What writing a step's edits and closing its file gave.
    struct Applied {
        const char* failure = nullptr;  // the failure format of the edit that failed
        int writeError = 0;             // the file's error after that failure
        bool closed = false;
        int closeError = 0;
        bool outOfMemory = false;  // the edits could not be applied for want of memory
        // Nothing was written: the file is not as it was decided on (still open, to be read again).
        bool changed = false;
    };
    // Bytes of the image a step was decided on.
    struct Kept {
        std::uint32_t position = 0;
        std::vector<std::uint8_t> bytes;
    };
    struct Step {
        std::string upper;
        std::string stored;                     // the name it is opened under
        std::optional<store::SetupFile> setup;  // open, when the file could be used
        ops::Outcome outcome;
        std::vector<format::PlannedWrite> writes;  // the outcome's writes, as the undo file holds them
        std::function<void(End)> after;            // its closing lines and counts
        std::optional<Applied> applied{};          // when written before its turn to be said
        // Decides the step anew of its setup file as it is now (or of none, its lines saying
        // why): when the file was changed since it was read.
        std::function<void(Step&)> decide{};
        // Once its undo record is taken: the size and the bytes at each write of the image it
        // was decided on, which the file must still hold just before its first write.
        std::uint64_t decidedSize = 0;
        std::vector<Kept> kept{};
        int decisions = 1;  // how often it was decided on what the file held
    };

private:
    // The setup file of a step: the one handed out (or opened again), or none and in why the
    // line that says why it cannot be used.
    std::optional<store::SetupFile> take(store::ReadAhead::Next& file, text::Lines& why);
    // A step for the file handed out, decided with `decide` (kept to decide it again).
    void addStep(store::ReadAhead::Next file, std::function<void(Step&)> decide);
    void add(Step step);
    void record(Step& step);
    void checkAhead();
    void writeAhead(std::vector<Step>& steps);
    void decideRestore(Step& step, const format::DefaultPrinter& saved, RestoreCounts& counts);
    void decideChange(Step& step, const std::vector<ops::ChangeLine>& lines, ChangeCounts& counts);
    bool decideAgain(Step& step);
    void finish(Step& step, bool undoWritten);

    Run& run_;
    store::ReadAhead& files_;
    std::vector<Step> steps_;
    std::unordered_set<std::string> waiting_;  // the names of steps_
    std::size_t undoBytes_ = 0;
    // The batch's files read ahead are checked for changes all at once before it is written,
    // on the read-ahead's workers, and their undo records are taken then: until then each
    // step keeps its image.
    bool checkAhead_ = false;
    std::size_t imageBytes_ = 0;
};

// Lists the file when its default is the searched name; opened for update, as a check that
// the user could still change it.
int QueryFile(Run& run, store::ReadAhead::Next file, store::ReadAhead& files, ops::QueryKind kind,
              std::string_view searched);

// Lists the layout of the file's prefix; opened read-only.
int ReportFile(Run& run, store::ReadAhead::Next file, store::ReadAhead& files);

// Gives the image of the file to read; opened read-only.  A file that cannot be used is said
// in the report's line for it, and read is not called.
int ReadFile(Run& run, store::ReadAhead::Next file, store::ReadAhead& files,
             const std::function<void(std::span<const std::uint8_t> image)>& read);

}  // namespace usrdef::app
