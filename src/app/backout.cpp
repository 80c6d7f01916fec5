// The back-out mode: the undo file is read and checked, the decision is the operation's, and
// the writes are made here, file by file, latest record first.
#include "app/backout.h"

#include "app/status.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "format/undo.h"
#include "ops/backout.h"
#include "store/listing.h"
#include "store/setup_file.h"
#include "store/undo_log.h"

namespace usrdef::app {

namespace {

constexpr const char* kPutBackFailure = "Error writing %s; it was not put back whole.";

// The writes that put a file back, as the store applies them.
std::vector<format::Edit> PutBackEdits(const ops::FilePutBack& plan) {
    std::vector<format::Edit> edits;
    for (const ops::PutBackWrite& write : plan.writes)
        edits.push_back({format::Edit::Kind::Write, write.position, write.bytes, kPutBackFailure, kPutBackFailure});
    return edits;
}

}  // namespace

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
    // Only the files the records name are kept of the listing.
    std::map<std::string, platform::SetupFileName> setupFiles;
    for (const format::UndoRecord& record : records) setupFiles.emplace(record.fileName, platform::SetupFileName{});
    if (!setupFiles.empty()) {
        const std::unique_ptr<store::SetupFileList> listing = store::SetupFiles(directory);
        while (std::optional<platform::SetupFileName> name = listing->next())
            if (auto named = setupFiles.find(name->upper); named != setupFiles.end()) named->second = std::move(*name);
    }
    std::erase_if(setupFiles, [](const auto& entry) { return entry.second.stored.empty(); });
    // Each file is read for the decision and closed again (a back-out may name more files than
    // a process may hold open); when it is put back, it must still be what was read.
    struct Seen {
        std::size_t size;
        std::uint32_t checksum;
    };
    std::map<std::string, Seen> seen;
    auto read = [&](const std::string& upper)
        -> std::pair<std::unique_ptr<platform::File>, std::optional<std::vector<std::uint8_t>>> {
        auto found = setupFiles.find(upper);
        if (found == setupFiles.end()) return {nullptr, std::nullopt};
        // Opened for update also in a preview, which then finds the same files it could not write.
        platform::Result<std::unique_ptr<platform::File>> file = directory.open(found->second.stored, true);
        if (!file) return {nullptr, std::nullopt};
        platform::Result<std::vector<std::uint8_t>> bytes = store::ReadWholeSetupFile(**file);
        if (!bytes) return {nullptr, std::nullopt};
        return {std::move(*file), std::move(*bytes)};
    };
    const ops::CurrentBytes current = [&](const std::string& upper) -> std::optional<std::vector<std::uint8_t>> {
        auto [file, bytes] = read(upper);
        if (!bytes) return std::nullopt;
        (void)file->close();  // only read: a failed close loses nothing
        seen[upper] = {bytes->size(), format::Crc32(*bytes)};
        return bytes;
    };
    const ops::BackOutPlan plan = ops::PlanBackOut(records, current);

    bool whole = plan.everyFilePutBack;
    for (const ops::FilePutBack& file : plan.files) {
        if (run.platform.signals.pending()) return kExitDone;  // the undo file stays for another try
        if (file.putBack && !run.preview) {
            auto [opened, bytes] = read(file.fileName);
            const Seen& was = seen.at(file.fileName);
            if (!bytes || bytes->size() != was.size || format::Crc32(*bytes) != was.checksum) {
                run.Say("%s has changed since the last run; it was left as it is.", file.fileName.c_str());
                whole = false;
                continue;
            }
            if (const std::optional<store::EditFailure> failure =
                    store::PutBack(*opened, PutBackEdits(file), file.size)) {
                run.Say(failure->format, file.fileName.c_str());
                run.Reason(failure->error);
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
