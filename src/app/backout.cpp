// The back-out mode: the undo file is read and checked, the decision is the operation's, the
// store puts each file back, latest record first, and the lines are said here.
#include "app/backout.h"

#include "app/status.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "format/undo.h"
#include "ops/backout.h"
#include "store/listing.h"
#include "store/put_back.h"
#include "store/undo_log.h"

namespace usrdef::app {

int BackOutMode(Run& run) {
    platform::Directory& directory = run.platform.directory;
    if (run.preview) run.Say("Preview: nothing will be written.");

    std::optional<std::string> stored = store::FindFixed(directory, format::kUndoFileName);
    std::optional<store::UndoFile> undo;
    if (stored) undo = store::OpenUndoFile(directory, *stored);
    // What it holds is written into users' files: only one that the administrator's own runs
    // wrote is used.
    if (undo && undo->othersCanChange && !undo->records.empty()) {
        run.Say("Not using %s: others can change it.", format::kUndoFileName);
        return kExitNotDone;
    }
    const std::vector<format::UndoRecord> records = undo ? std::move(undo->records) : std::vector<format::UndoRecord>{};

    // A name of the undo file is opened only as one of the setup files of the directory.
    std::set<std::string> named;
    for (const format::UndoRecord& record : records) named.insert(record.fileName);
    store::PutBackFiles files(directory, named);
    const ops::CurrentBytes current = [&](const std::string& upper) { return files.read(upper); };
    const ops::BackOutPlan plan = ops::PlanBackOut(records, current);

    bool whole = plan.everyFilePutBack;
    for (const ops::FilePutBack& file : plan.files) {
        if (run.platform.signals.pending()) return kExitDone;  // the undo file stays for another try
        if (file.putBack && !run.preview) {
            std::vector<format::PlannedWrite> writes;
            for (const ops::PutBackWrite& write : file.writes) writes.push_back({write.position, write.bytes});
            const store::PutBackFiles::Ended ended = files.putBack(file.fileName, writes, file.size);
            if (ended.end == store::PutBackFiles::End::Changed)
                run.Say("%s has changed since the last run; it was left as it is.", file.fileName.c_str());
            if (ended.end == store::PutBackFiles::End::Failed) {
                run.Say(ended.failure, file.fileName.c_str());
                run.Reason(ended.error);
            }
            if (ended.end != store::PutBackFiles::End::PutBack) {
                whole = false;
                continue;
            }
        }
        run.Text("%s", file.line.c_str());
    }
    run.Text("%s", plan.closing.c_str());
    if (!plan.anyRun) return kExitDone;
    // Removed only while its name still leads to the file that was read.
    if (whole && !run.preview && undo->identity) directory.removeIfSame(*stored, *undo->identity);
    return whole ? kExitDone : kExitNotDone;
}

}  // namespace usrdef::app
