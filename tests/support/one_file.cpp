/*
 * Each step opens a read-ahead over a loop naming one file, takes that file with next() and hands
 * it on together with the read-ahead. Reporting opens it read-only, the others for update. Restore
 * and change go through a write batch and turn its counts into 0 or -1.
 */
#include "support/one_file.h"

#include <optional>

#include "app/files.h"
#include "store/read_ahead.h"

namespace usrdef::testing {

namespace {

// A loop's source that names the one file.
store::ReadAhead::Source Only(const platform::SetupFileName& name) {
    // The copied name is given at the first call; every later call gives nullopt, which ends the
    // loop.
    return [name, given = false]() mutable -> std::optional<platform::SetupFileName> {
        if (given) return std::nullopt;
        given = true;
        return name;
    };
}

}  // namespace

int CollectFile(app::Run& run, const platform::SetupFileName& name, store::DatafileWriter* datafile) {
    store::ReadAhead files(run.platform.directory, store::Access::Update, Only(name));
    return app::CollectFile(run, *files.next(), files, datafile);
}

int QueryFile(app::Run& run, const platform::SetupFileName& name, ops::QueryKind kind, std::string_view searched) {
    store::ReadAhead files(run.platform.directory, store::Access::Update, Only(name));
    return app::QueryFile(run, *files.next(), files, kind, searched);
}

int ReportFile(app::Run& run, const platform::SetupFileName& name) {
    store::ReadAhead files(run.platform.directory, store::Access::ReadOnly, Only(name));
    return app::ReportFile(run, *files.next(), files);
}

int RestoreFile(app::Run& run, const platform::SetupFileName& name, const format::DefaultPrinter& saved) {
    store::ReadAhead files(run.platform.directory, store::Access::Update, Only(name), {}, true);
    app::RestoreCounts counts;
    {
        // The inner block destroys the batch before the counts are read, so anything its
        // destructor does is over by then.
        app::WriteBatch batch(run, files);
        batch.restore(*files.next(), saved, counts);
    }
    // With exact 0 and closest 1 the sum is 1 and the result 0; a file counted as neither gives
    // -1.
    return counts.exact + counts.closest == 1 ? 0 : -1;
}

int ChangeFile(app::Run& run, const platform::SetupFileName& name, const std::vector<ops::ChangeLine>& lines) {
    store::ReadAhead files(run.platform.directory, store::Access::Update, Only(name), {}, true);
    app::ChangeCounts counts;
    {
        app::WriteBatch batch(run, files);
        batch.change(*files.next(), lines, counts);
    }
    return counts.failed == 0 ? 0 : -1;
}

}  // namespace usrdef::testing
