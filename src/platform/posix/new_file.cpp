// The new file, renamed over its target when whole, and the backup name of the file it replaces.
#include "platform/posix/new_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <unistd.h>
#include <vector>

#include "platform/posix/listing.h"
#include "platform/posix/open_file.h"

namespace usrdef::platform::posix {

namespace {

// Gives the regular file `stored` a second name, the entry found as backupUpper (or made as
// that name) replacing what had it: a new link when the file system has them, so that
// `stored` is there throughout, else a rename.  The backup's own entry must be a regular file.
bool KeepUnder(const std::string& stored, const std::string& backupUpper) {
    std::string backup = backupUpper;
    if (const std::optional<std::string> existing = FindEntry(backupUpper)) {
        if (!IsRegularEntry(*existing)) {
            return false;
        }
        backup = *existing;
    }
    if (!IsEntryName(backup)) {
        return false;
    }
    // Linked under a temporary name of its own first, then renamed over the backup: an older
    // backup is replaced in one step, and a run killed in between leaves a name that tells its
    // host and process, which a later run removes.
    constexpr int kLinkAttempts = 100;  // random names tried before giving up
    for (int attempt = 0; attempt < kLinkAttempts; ++attempt) {
        const std::string linked = TemporaryNameFor(backup);
        if (link(stored.c_str(), linked.c_str()) == 0) {
            if (rename(linked.c_str(), backup.c_str()) == 0) {
                return true;
            }
            unlink(linked.c_str());
            return false;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK &&
        errno != ENOSYS) {
        return false;
    }
    return rename(stored.c_str(), backup.c_str()) == 0;
}

// Written to a temporary file (see temporary.h), which gets its temporary name only when whole
// where the file system allows, and renamed over the target.  Writes that follow each other
// are gathered and sent in large pieces.
class PosixNewFile final : public NewFile {
public:
    PosixNewFile(Temporary temporary, std::string target)
        : file_(std::move(temporary.fd)),
          temporary_(std::move(temporary.name)),
          unnamed_(temporary.unnamed),
          target_(std::move(target)) {
        pending_.reserve(kPendingLimit);
    }
    ~PosixNewFile() override {
        if (state_ == State::Writing) {
            (void)file_.close();  // the file is dropped unfinished: nothing of it is kept
            removeTemporary();
        }
    }

    Result<std::size_t> readAt(std::uint64_t position, std::span<std::uint8_t> out) override {
        if (const Status flushed = flush(); !flushed) return Failure{flushed.error()};
        return file_.readAt(position, out);
    }
    Status writeAt(std::uint64_t position, std::span<const std::uint8_t> bytes) override {
        if (failed_) return Failure{error_};
        if (position != pendingAt_ + pending_.size()) {
            if (Status flushed = flush(); !flushed) return flushed;
            pendingAt_ = position;
        }
        // What is gathered goes first when these bytes would not fit, so that the buffer keeps
        // its one allocation.
        if (!pending_.empty() && pending_.size() + bytes.size() > kPendingLimit) {
            if (Status flushed = flush(); !flushed) return flushed;
        }
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        if (pending_.size() < kPendingLimit) return {};
        return flush();
    }
    Result<std::uint64_t> size() override {
        if (const Status flushed = flush(); !flushed) return Failure{flushed.error()};
        return file_.size();
    }
    Result<FileIdentity> identity() override { return file_.identity(); }
    Status truncate(std::uint64_t size) override {
        if (Status flushed = flush(); !flushed) return flushed;
        return file_.truncate(size);
    }
    Status sync() override {
        if (Status flushed = flush(); !flushed) return flushed;
        return file_.sync();
    }
    void keepPrevious(std::string_view backupUpperName) override { backup_ = std::string(backupUpperName); }

    // The data reaches the disk before the file gets a name and before the close, so that the
    // rename cannot put a file in place whose bytes a crash would lose.  A failure gives the
    // reason of the first one that keeps the file from being whole.
    Status close() override {
        if (closed_) {
            return {};
        }
        closed_ = true;
        const bool flushed = static_cast<bool>(flush());
        const bool synced = fsync(file_.descriptor()) == 0;
        if (!synced) keepReason(errno);
        const bool named = flushed && synced && nameUnnamed();
        if (flushed && synced && !named) keepReason(errno);
        const Status closedWell = file_.close();
        if (!closedWell) keepReason(closedWell.error());
        whole_ = named && closedWell;
        if (!whole_) return Failure{error_};
        return {};
    }

    Status commit() override {
        if (state_ != State::Writing) {
            if (state_ == State::Committed) return {};
            return Failure{error_};
        }
        (void)close();  // whether it made the file whole, whole_ says, and its reason is kept
        errno = 0;
        if (whole_ && keptPrevious() && PutInPlace(temporary_, target_)) {
            state_ = State::Committed;
            return {};
        }
        if (whole_) keepReason(errno);
        removeTemporary();
        state_ = State::Failed;
        return Failure{error_};
    }

private:
    static constexpr std::size_t kPendingLimit = 64 * 1024;

    // Gives the file the new one replaces its backup name too, when it is to be kept.  The
    // second names that killed runs left for the backup go first, whether or not there is a
    // file to keep now.
    bool keptPrevious() {
        if (!backup_) {
            return true;
        }
        RemoveStaleTemporaries(*backup_);
        if (!IsRegularEntry(target_)) {
            return true;
        }
        return KeepUnder(target_, *backup_);
    }

    // Links an unnamed file in under its temporary name.
    bool nameUnnamed() {
        if (!unnamed_) {
            return true;
        }
        unnamed_ = !LinkUnnamed(file_.descriptor(), temporary_);
        return !unnamed_;
    }

    // An unnamed file vanishes with its descriptor; a named one must be removed.
    void removeTemporary() {
        if (!unnamed_) {
            unlink(temporary_.c_str());
        }
    }

    void keepReason(int error) {
        if (error_ == 0) error_ = error;
    }

    // Sends the gathered writes; a failure is remembered, so that the file is never whole, and
    // every later call that needs the writes fails with its reason.
    Status flush() {
        if (!failed_ && !pending_.empty()) {
            const Status written = file_.writeAt(pendingAt_, pending_);
            failed_ = !written;
            if (failed_) keepReason(written.error());
        }
        pendingAt_ += pending_.size();
        pending_.clear();
        if (failed_) return Failure{error_};
        return {};
    }

    enum class State { Writing, Committed, Failed };

    PosixFile file_;
    std::string temporary_;
    bool unnamed_;  // no entry yet: made with O_TMPFILE and not linked in
    std::string target_;
    std::optional<std::string> backup_;  // keepPrevious: the upper-cased name to keep it under
    std::vector<std::uint8_t> pending_;
    std::uint64_t pendingAt_ = 0;  // where the gathered writes go
    State state_ = State::Writing;
    bool closed_ = false;
    bool failed_ = false;
    bool whole_ = false;  // written, synced and closed without error
    int error_ = 0;       // the reason of the first failure
};

}  // namespace

std::unique_ptr<NewFile> MakeNewFile(Temporary temporary, std::string target) {
    return std::make_unique<PosixNewFile>(std::move(temporary), std::move(target));
}

}  // namespace usrdef::platform::posix
