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
#include "store/writer.h"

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

// Setup files decided and waiting to be written: the operation decides each file, the store's
// writer writes them in batches (every undo record on the disk before its file is written),
// and each file's lines are said as the writer tells how it ended, in the order the files
// came.  In a preview nothing is written, and each file's image as the run would have left it
// is kept for the steps that follow.
class WriteBatch {
public:
    WriteBatch(Run& run, store::ReadAhead& files)
        : run_(run), writer_(files, run.undo, run.preview ? &run.previewed : nullptr) {}
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;
    ~WriteBatch() { flush(); }

    // Restores a saved record: the matching entry is marked and written as the Default
    // Printer.  With t (or n) the decision is said after the restore's own line.
    void restore(store::ReadAhead::Next file, const format::DefaultPrinter& saved, RestoreCounts& counts);
    // Applies the change lines; with t (or n) every record they changed is said after the file.
    void change(store::ReadAhead::Next file, const std::vector<ops::ChangeLine>& lines, ChangeCounts& counts);
    // Writes and says everything waiting.
    void flush() { writer_.flush(); }

    using End = store::Writer::End;
    // What the batch keeps of a file until its end is told: the operation's decision and the
    // closing lines and counts that follow its own.
    struct Step {
        platform::SetupFileName name;
        ops::Outcome outcome;            // its edits are the writer's
        std::function<void(End)> after;  // its closing lines and counts
        // Decides the step anew of its setup file as it is now (or of none, its lines saying why).
        std::function<void(Step&, const std::optional<store::SetupFile>&)> decide;
    };

private:
    // A step for the file handed out, decided with `decide` (kept to decide it again).
    void addStep(store::ReadAhead::Next file,
                 std::function<void(Step&, const std::optional<store::SetupFile>&)> decide);
    // Says the lines of a step as the writer tells how it ended.
    void say(Step& step, const store::Writer::Ended& ended);
    void decideRestore(Step& step, const std::optional<store::SetupFile>& setup, const format::DefaultPrinter& saved,
                       RestoreCounts& counts);
    void decideChange(Step& step, const std::optional<store::SetupFile>& setup,
                      const std::vector<ops::ChangeLine>& lines, ChangeCounts& counts);

    Run& run_;
    store::Writer writer_;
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
