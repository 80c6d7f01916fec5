// The journal's file, put in place at its first sync.
#include "platform/posix/journal.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "platform/posix/open_file.h"

namespace usrdef::platform::posix {

namespace {

// The journal's file: a temporary file until its first sync puts it in place.  It holds the
// directory open from the start, so that the sync of the directory that makes the rename
// durable needs no descriptor when the run holds many.
class PosixJournal final : public Journal {
public:
    PosixJournal(Temporary temporary, std::string target, UniqueFd directory)
        : file_(std::move(temporary.fd)),
          temporary_(std::move(temporary.name)),
          unnamed_(temporary.unnamed),
          target_(std::move(target)),
          directory_(std::move(directory)) {}
    ~PosixJournal() override {
        if (!placed_ && !unnamed_) {
            unlink(temporary_.c_str());
        }
    }

    bool append(std::span<const std::uint8_t> bytes) override {
        error_ = 0;
        if (dirty_) {
            if (!file_.truncate(durable_)) {
                error_ = file_.lastError();
                return false;
            }
            end_ = durable_;
            dirty_ = false;
        }
        if (!file_.writeAt(end_, bytes)) {
            error_ = file_.lastError();
            dirty_ = true;
            return false;
        }
        end_ += bytes.size();
        return true;
    }

    bool sync() override {
        if (dirty_) {
            return false;  // the reason is the failed append's
        }
        error_ = 0;
        if (!file_.sync()) {
            error_ = file_.lastError();
            dirty_ = true;
            return false;
        }
        if (!place()) {
            error_ = errno;
            dirty_ = true;
            return false;
        }
        durable_ = end_;
        return true;
    }

    int lastError() const override { return error_; }

private:
    // Puts the file in place of the previous one, once, and makes that durable.
    bool place() {
        if (!placed_) {
            if (unnamed_) {
                if (!LinkUnnamed(file_.descriptor(), temporary_)) {
                    return false;
                }
                unnamed_ = false;
            }
            if (rename(temporary_.c_str(), target_.c_str()) != 0) {
                return false;
            }
            placed_ = true;
            directorySynced_ = false;
        }
        // A file system that cannot sync a directory says EINVAL.
        if (!directorySynced_) {
            directorySynced_ = fsync(directory_.get()) == 0 || errno == EINVAL;
        }
        return directorySynced_;
    }

    PosixFile file_;
    std::string temporary_;
    bool unnamed_;
    std::string target_;
    UniqueFd directory_;
    bool placed_ = false;
    bool directorySynced_ = false;
    int error_ = 0;              // of the last append or sync that failed
    bool dirty_ = false;         // bytes past durable_ may be damaged: cut them off first
    std::uint64_t durable_ = 0;  // what the last good sync made durable
    std::uint64_t end_ = 0;      // what was appended
};

}  // namespace

std::unique_ptr<Journal> MakeJournal(Temporary temporary, std::string target, UniqueFd directory) {
    return std::make_unique<PosixJournal>(std::move(temporary), std::move(target), std::move(directory));
}

}  // namespace usrdef::platform::posix
