// Test-only platform.
#include "support/fake_platform.h"
#include "text/text.h"

#include <algorithm>
#include <new>
#include <thread>

namespace usrdef::testing {

// The cast keeps a byte above 127 positive where char is signed: 0xE1 is returned as 225, not as
// -31.
int FakeConsole::readKey() {
    if (nextKey < keys.size()) return static_cast<unsigned char>(keys[nextKey++]);
    return platform::kEndOfInput;
}

// Counts first and looks for a fault afterwards, so an operation that meets none still moves the
// numbering on. A read of A at 512 raises three counters: "read:A", "read" and "read:A@512".
const Fault* FakeDirectory::fault(const std::string& kind, const std::string& name, long long position) {
    int count = ++counts[kind + ":" + name];
    int any = ++counts[kind];
    int here = ++counts[kind + ":" + name + "@" + std::to_string(position)];
    // The first match in list order wins, and the numbers are compared for equality: a fault on A
    // with nth 2 strikes the second operation and lets the third through.
    for (const Fault& fault : faults) {
        if (fault.kind != kind) continue;
        if (fault.at >= 0) {
            // The count used here belongs to one name and one position. With an empty name, nth 2
            // at 512 therefore means the second operation at 512 on the same file, not the second
            // over all files.
            if (fault.at == position && (fault.name.empty() || fault.name == name) && here == fault.nth) return &fault;
        } else if (fault.name.empty() ? any == fault.nth : (fault.name == name && count == fault.nth)) {
            return &fault;
        }
    }
    return nullptr;
}

// The caller must keep the returned lock in a named variable, since dropping it releases the mutex
// at once. The mutex is recursive because calls nest: commit() holds it while it calls close() and
// findFixed().
std::unique_lock<std::recursive_mutex> FakeDirectory::call() {
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    return std::unique_lock<std::recursive_mutex>(mutex);
}

namespace {

// A file of the fake directory; writes land in the directory at once, as on a disk.
class MemoryFile : public platform::NewFile {
public:
    // An empty target marks an opened file, any other a new one still to be committed. The
    // fallback identity is looked up through directory_ and name_, so those two must stay declared
    // before identity_.
    MemoryFile(FakeDirectory& directory, std::string name, bool writable, std::string target = "",
               std::optional<platform::FileIdentity> identity = std::nullopt)
        : directory_(directory),
          name_(std::move(name)),
          writable_(writable),
          target_(std::move(target)),
          identity_(identity.value_or(directory_.identityOf(name_))) {}
    ~MemoryFile() override {
        const std::lock_guard<std::recursive_mutex> lock(directory_.mutex);
        // Abandoning a new file leaves no trace of it. After a commit the temporary name may
        // already belong to a later create() for the same target, so it must be left alone.
        if (!target_.empty() && !committed_) directory_.files.erase(name_);
    }

    platform::Result<std::size_t> readAt(std::uint64_t position, std::span<std::uint8_t> out) override {
        const auto held = directory_.call();
        // Asks fault() itself rather than fails(), because only a read heeds `how`; fails() passes
        // on nothing but the error number.
        if (const Fault* fault = directory_.fault("read", name_, static_cast<long long>(position))) {
            if (fault->how == Fault::How::OutOfMemory) throw std::bad_alloc();
            if (fault->how == Fault::How::EndOfFile) return std::size_t{0};
            return platform::Failure{fault->error};
        }
        const Bytes& bytes = directory_.files[name_];
        // The position is tested first because the unsigned subtraction would wrap round past the
        // end. In a file of 10 bytes, a read of 4 at 8 gives 2 bytes, and one at 10 gives 0.
        std::size_t count = position >= bytes.size() ? 0 : std::min<std::size_t>(out.size(), bytes.size() - position);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(position), count, out.begin());
        return count;
    }
    // A file opened only for reading fails to be written with no reason of its own.
    platform::Status writeAt(std::uint64_t position, std::span<const std::uint8_t> data) override {
        const auto held = directory_.call();
        // Runs ahead of both refusals, so the hook also sees writes that then fail.
        if (directory_.onWrite) directory_.onWrite(name_);
        if (!writable_) return platform::Failure{};
        if (auto failed = directory_.fails("write", name_, static_cast<long long>(position))) return *failed;
        Bytes& bytes = directory_.files[name_];
        // A write beyond the end fills the gap with zeros: 4 bytes written at 16 to a file of 10
        // make it 20 long, with bytes 10 to 15 zero.
        if (bytes.size() < position + data.size()) bytes.resize(position + data.size());
        std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(position));
        return {};
    }
    platform::Result<std::uint64_t> size() override {
        const auto held = directory_.call();
        if (auto failed = directory_.fails("size", name_)) return *failed;
        return std::uint64_t{directory_.files[name_].size()};
    }
    platform::Status truncate(std::uint64_t size) override {
        const auto held = directory_.call();
        if (!writable_) return platform::Failure{};
        if (auto failed = directory_.fails("truncate", name_)) return *failed;
        directory_.files[name_].resize(size);
        return {};
    }
    platform::Status sync() override {
        const auto held = directory_.call();
        if (auto failed = directory_.fails("sync", name_)) return *failed;
        return {};
    }
    // The size and a hash of the content stand for the times: any change of content shows.
    platform::Result<platform::FileStamp> stamp() override {
        const auto held = directory_.call();
        if (auto failed = directory_.fails("stamp", name_)) return *failed;
        const Bytes& bytes = directory_.files[name_];
        // With no hash in it, the stamp stays equal after a change that keeps the size.
        if (directory_.coarseStamps) return platform::FileStamp{bytes.size(), 0, 0};
        std::uint64_t hash = 14695981039346656037ull;
        for (std::uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
        return platform::FileStamp{bytes.size(), static_cast<std::int64_t>(hash), 0};
    }
    platform::Status close() override {
        const auto held = directory_.call();
        if (closed_) return {};
        // Set before the fault is asked for, so a close that fails still counts as done: a second
        // close, or the one inside commit(), then succeeds without being counted.
        closed_ = true;
        if (auto failed = directory_.fails("close", name_)) return *failed;
        return {};
    }
    platform::Result<platform::FileIdentity> identity() override {
        const auto held = directory_.call();
        if (auto failed = directory_.fails("identity", name_)) return *failed;
        return identity_;
    }
    // Only remembers the name; commit() makes the copy. The name must be in upper case already, as
    // findFixed() compares it with upper-cased stored names.
    void keepPrevious(std::string_view backupUpperName) override { backup_ = std::string(backupUpperName); }
    // Every step that can fail comes before the first change to the directory. After a failure the
    // target and its backup are as they were, and the destructor discards the temporary file.
    platform::Status commit() override {
        const auto held = directory_.call();
        if (platform::Status closed = close(); !closed) return closed;
        if (auto failed = directory_.fails("commit", target_)) return *failed;
        // The stored spelling is reused: a commit to NAMES.DAT where names.dat exists replaces the
        // content of names.dat instead of adding a second entry.
        auto existing = directory_.findFixed(text::UpperCased(target_));
        // With no earlier file there is nothing to keep, so the backup is skipped and a "keep"
        // fault is not counted.
        if (backup_ && existing) {
            if (auto failed = directory_.fails("keep", *backup_)) return *failed;
            directory_.files[directory_.findFixed(*backup_).value_or(*backup_)] = directory_.files[*existing];
        }
        directory_.files[existing.value_or(target_)] = directory_.files[name_];
        directory_.files.erase(name_);
        committed_ = true;
        return {};
    }

private:
    FakeDirectory& directory_;
    std::string name_;
    bool writable_;
    std::string target_;               // the name a new file replaces; empty for an opened file
    platform::FileIdentity identity_;  // as it was opened
    bool closed_ = false;
    bool committed_ = false;
    std::optional<std::string> backup_;
};

// A journal of the fake directory: held under ".new-" + its name until its first sync.
class MemoryJournal : public platform::Journal {
public:
    MemoryJournal(FakeDirectory& directory, std::string target)
        : directory_(directory), target_(std::move(target)), temporary_(".new-" + target_) {
        directory_.files[temporary_] = {};
    }
    ~MemoryJournal() override {
        const std::lock_guard<std::recursive_mutex> lock(directory_.mutex);
        // A journal that never had a successful sync vanishes with its object; a placed one stays,
        // with whatever was appended since.
        if (!placed_) directory_.files.erase(temporary_);
    }

    platform::Status append(std::span<const std::uint8_t> data) override {
        const auto held = directory_.call();
        Bytes& bytes = directory_.files[placed_ ? target_ : temporary_];
        // Cuts off what a failure left before adding anything. With 100 bytes synced, a failed
        // write of 40 leaves 120, and the next append starts again from 100. Appends that
        // succeeded after the last sync go too, so the caller has to repeat them. If the cut
        // fails, dirty_ stays set and the next append tries again.
        if (dirty_) {
            if (auto failed = directory_.fails("truncate", target_)) return keep(*failed);
            bytes.resize(durable_);
            dirty_ = false;
        }
        if (auto failed = directory_.fails("write", target_)) {
            // A failed write may leave part of what it was given.
            bytes.insert(bytes.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2));
            dirty_ = true;
            return keep(*failed);
        }
        bytes.insert(bytes.end(), data.begin(), data.end());
        return {};
    }
    // While what a failure left waits to be cut off, a sync fails with that failure's reason.
    platform::Status sync() override {
        const auto held = directory_.call();
        if (dirty_) return platform::Failure{error_};
        if (auto failed = directory_.fails("sync", target_)) {
            // After a failed sync nothing since the last good one counts as stored, so the next
            // append drops it; if no sync has succeeded yet, that is the whole content.
            dirty_ = true;
            return keep(*failed);
        }
        // The first good sync gives the journal its real name, replacing any file there. From then
        // on append() writes straight to the target.
        if (!placed_) {
            directory_.files[target_] = directory_.files[temporary_];
            directory_.files.erase(temporary_);
            placed_ = true;
        }
        durable_ = directory_.files[target_].size();
        ++directory_.journalSyncs;
        // Runs last, so the hook finds the journal under its real name and the counter already
        // raised.
        if (directory_.onJournalSync) directory_.onJournalSync();
        return {};
    }

private:
    platform::Failure keep(platform::Failure failure) {
        error_ = failure.error;
        return failure;
    }

private:
    FakeDirectory& directory_;
    std::string target_;
    std::string temporary_;
    bool placed_ = false;
    // Set by a failed write or sync, and cleared only by the cut in append().
    bool dirty_ = false;
    // The length at the last successful sync, to which append() cuts back.
    std::size_t durable_ = 0;
    int error_ = 0;  // of the last failure
};

}  // namespace

namespace {

struct FakeEntry final : platform::Entry {
    FakeEntry(std::string_view name, platform::EntryKind kind) : name_(name), kind_(kind) {}
    std::string_view name() const override { return name_; }
    platform::EntryKind kind() const override { return kind_; }
    // A view of the directory's own key, so a visitor that wants the name after its call must copy
    // it.
    std::string_view name_;
    platform::EntryKind kind_;
};

}  // namespace

void FakeDirectory::entries(const std::function<void(const platform::Entry&)>& visit) {
    const auto held = call();
    // The visitor runs with the mutex held and inside the loop over the live map. It may call the
    // directory again from the same thread, but must not remove the entry being visited. New files
    // not yet committed appear under their ".new-" names.
    for (const auto& entry : files) visit(FakeEntry(entry.first, platform::EntryKind::Regular));
    for (const auto& [name, kind] : otherEntries) visit(FakeEntry(name, kind));
}

std::optional<std::string> FakeDirectory::findFixed(std::string_view upperName) {
    const auto held = call();
    for (const auto& [stored, bytes] : files)
        if (text::UpperCased(stored) == upperName) return stored;
    return std::nullopt;
}

platform::Result<std::unique_ptr<platform::File>> FakeDirectory::open(const std::string& storedName, bool forUpdate) {
    if (const auto slow = openDelays.find(storedName); slow != openDelays.end())
        std::this_thread::sleep_for(slow->second);
    const auto held = call();
    if (auto failed = fails("open", storedName)) return *failed;
    if (!files.count(storedName)) return platform::Failure{};
    bool locked = std::find(readOnly.begin(), readOnly.end(), storedName) != readOnly.end();
    if (forUpdate && locked) return platform::Failure{};
    // Taken before the hook runs, since the hook may make the name lead to another file.
    const platform::FileIdentity opened = identityOf(storedName);
    if (onOpen) onOpen(storedName);
    // The file opened stays the one it was, wherever the hook has moved it since.
    std::string name = storedName;
    // If A has inode 1 and the hook swaps it with B, inode 1 is now found under B, and the file
    // returned works on B's entry. Inode 0 is shared by all names without one and cannot tell them
    // apart, so the name is then kept.
    if (opened.inode != 0)
        for (const auto& [other, inode] : inodes)
            if (inode == opened.inode) name = other;
    return std::make_unique<MemoryFile>(*this, name, forUpdate, "", opened);
}

platform::Result<std::unique_ptr<platform::NewFile>> FakeDirectory::create(std::string_view upperName) {
    const auto held = call();
    std::string target(upperName);
    if (auto failed = fails("create", target)) return *failed;
    std::string temporary = ".new-" + target;
    files[temporary] = {};
    return std::make_unique<MemoryFile>(*this, temporary, true, target);
}

platform::Result<std::unique_ptr<platform::Journal>> FakeDirectory::startJournal(std::string_view upperName) {
    const auto held = call();
    // Unlike create(), this settles the stored spelling at the start, so faults on the journal
    // must use that spelling.
    std::string target = findFixed(upperName).value_or(std::string(upperName));
    if (auto failed = fails("create", target)) return *failed;
    return std::make_unique<MemoryJournal>(*this, target);
}

platform::Result<std::unique_ptr<platform::NewFile>> FakeDirectory::createAt(
    const std::string& path, const std::function<bool(std::string_view name)>& mayReplace) {
    const auto held = call();
    const bool here = path.find('/') == std::string::npos;
    // mayReplace is asked only about names in this directory. This refusal and the next come
    // before the fault check, so they do not count as a "create".
    if (here && !mayReplace(path)) return platform::Failure{};
    if (otherEntries.count(path) != 0) return platform::Failure{};
    if (auto failed = fails("create", path)) return *failed;
    std::string temporary = ".new-" + path;
    files[temporary] = {};
    return std::make_unique<MemoryFile>(*this, temporary, true, path);
}

platform::Status FakeDirectory::remove(const std::string& storedName) {
    const auto held = call();
    if (files.erase(storedName) != 1) return platform::Failure{};
    return {};
}

void FakeDirectory::removeIfSame(const std::string& storedName, const platform::FileIdentity& identity) {
    const auto held = call();
    // Names without an inode all compare equal as 0, so such a file is removed; a name that has no
    // file is passed over.
    if (identityOf(storedName).inode == identity.inode) files.erase(storedName);
}

// Without the delay of a call: it is part of the call that asks.
platform::FileIdentity FakeDirectory::identityOf(const std::string& storedName) {
    const std::lock_guard<std::recursive_mutex> held(mutex);
    const auto inode = inodes.find(storedName);
    const bool others = std::find(othersMayChange.begin(), othersMayChange.end(), storedName) != othersMayChange.end();
    return {0, inode == inodes.end() ? 0 : inode->second, others};
}

platform::DirectoryLock FakeDirectory::lockForChanges() {
    ++lockRequests;
    if (onLock) onLock();
    // Read after the hook, which can therefore change the answer to the very request that called
    // it.
    return lock;
}

std::string Lines(const std::string& consoleText) {
    std::string out;
    for (std::size_t i = 0; i < consoleText.size(); ++i) {
        char c = consoleText[i];
        char next = i + 1 < consoleText.size() ? consoleText[i + 1] : '\0';
        // Skipping the second half keeps it from starting another pair: "\n\r\n" reads as one pair
        // and a lone "\n", giving two line ends. A single "\r" is kept as it is.
        if ((c == '\n' && next == '\r') || (c == '\r' && next == '\n')) {
            out += '\n';
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace usrdef::testing
