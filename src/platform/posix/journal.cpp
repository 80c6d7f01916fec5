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

    Status append(std::span<const std::uint8_t> bytes) override {
        if (dirty_) {
            if (const Status cut = file_.truncate(durable_); !cut) return failed(cut.error());
            end_ = durable_;
            dirty_ = false;
        }
        if (const Status written = file_.writeAt(end_, bytes); !written) {
            dirty_ = true;
            return failed(written.error());
        }
        end_ += bytes.size();
        return {};
    }

    Status sync() override {
        if (dirty_) {
            return Failure{error_};  // the reason is the failure's that left it so
        }
        if (const Status synced = file_.sync(); !synced) {
            dirty_ = true;
            return failed(synced.error());
        }
        if (!place()) {
            dirty_ = true;
            return failed(errno);
        }
        durable_ = end_;
        return {};
    }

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

    // Keeps the reason of a call that failed, for a sync that follows before the bytes it left
    // are cut off.
    Failure failed(int error) {
        error_ = error;
        return Failure{error};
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
