// The per-file steps of the modes: each opens a setup file through the store, lets the
// operation decide, says its lines, applies its edits and closes the file.  Each gives 0, or
// -1 when the file could not be used or the operation could not do its work (each reported
// in one line that names the file).
#pragma once

#include <functional>
#include <optional>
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
#include "store/setup_file.h"

namespace usrdef::app {

// Collects the user's default into the datafile (none in a preview); a failed write of it is
// the writer's.
int CollectFile(Run& run, const platform::SetupFileName& name, store::DatafileWriter* datafile);

// One file restored or changed on its own (a batch of one): 0, or -1 when the file could not be
// used, nothing was chosen, or a write failed.
int RestoreFile(Run& run, const platform::SetupFileName& name, const format::DefaultPrinter& saved);
int ChangeFile(Run& run, const platform::SetupFileName& name, const std::vector<ops::ChangeLine>& lines);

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
class WriteBatch {
public:
    explicit WriteBatch(Run& run) : run_(run) {}
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;
    ~WriteBatch() { flush(); }

    // Restores a saved record: the matching entry is marked and written as the Default
    // Printer.  With t (or n) the decision is said after the restore's own line.
    void restore(const platform::SetupFileName& name, const format::DefaultPrinter& saved, RestoreCounts& counts);
    // Applies the change lines; with t (or n) every record they changed is said after the file.
    void change(const platform::SetupFileName& name, const std::vector<ops::ChangeLine>& lines, ChangeCounts& counts);
    // Writes and says everything waiting.
    void flush();

    // How a file's turn ended.
    enum class End { NotOpened, Written, WriteFailed, UndoFailed, Previewed };
    struct Step {
        std::string upper;
        std::optional<store::SetupFile> setup;  // open, when the file could be used
        ops::Outcome outcome;
        std::vector<format::PlannedWrite> writes;  // the outcome's writes, as the undo file holds them
        std::function<void(End)> after;            // its closing lines and counts
    };

private:
    // Opens a setup file for a step, or gives in why the line that says why not.
    std::optional<store::SetupFile> open(const platform::SetupFileName& name, text::Lines& why);
    // Writes what is waiting first when it holds upper.
    void before(const std::string& upper);
    void add(Step step);
    void finish(Step& step, bool undoWritten);

    Run& run_;
    std::vector<Step> steps_;
    std::unordered_set<std::string> waiting_;  // the names of steps_
    std::size_t undoBytes_ = 0;
};

// Lists the file when its default is the searched name; opened for update, as a check that
// the user could still change it.
int QueryFile(Run& run, const platform::SetupFileName& name, ops::QueryKind kind, std::string_view searched);

// Lists the layout of the file's prefix; opened read-only.  The result of closing the file.
int ReportFile(Run& run, const platform::SetupFileName& name);

}  // namespace usrdef::app
