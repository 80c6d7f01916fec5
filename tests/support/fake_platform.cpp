// Test-only platform.
#include "support/fake_platform.h"
#include "text/text.h"

#include <algorithm>
#include <new>
#include <thread>

namespace usrdef::testing {

int FakeConsole::readKey() {
    if (nextKey < keys.size()) return static_cast<unsigned char>(keys[nextKey++]);
    return platform::kEndOfInput;
}

const Fault* FakeDirectory::fault(const std::string& kind, const std::string& name, long long position) {
    int count = ++counts[kind + ":" + name];
    int any = ++counts[kind];
    int here = ++counts[kind + ":" + name + "@" + std::to_string(position)];
    lastFault = 0;
    for (const Fault& fault : faults) {
        if (fault.kind != kind) continue;
        if (fault.at >= 0) {
            if (fault.at == position && (fault.name.empty() || fault.name == name) && here == fault.nth) {
                lastFault = fault.error;
                return &fault;
            }
        } else if (fault.name.empty() ? any == fault.nth : (fault.name == name && count == fault.nth)) {
            lastFault = fault.error;
            return &fault;
        }
    }
    return nullptr;
}

std::unique_lock<std::recursive_mutex> FakeDirectory::call() {
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    return std::unique_lock<std::recursive_mutex>(mutex);
}

namespace {

// A file of the fake directory; writes land in the directory at once, as on a disk.
class MemoryFile : public platform::NewFile {
public:
    MemoryFile(FakeDirectory& directory, std::string name, bool writable, std::string target = "",
               std::optional<platform::FileIdentity> identity = std::nullopt)
        : directory_(directory),
          name_(std::move(name)),
          writable_(writable),
          target_(std::move(target)),
          identity_(identity.value_or(directory_.identityOf(name_))) {}
    ~MemoryFile() override {
        const std::lock_guard<std::recursive_mutex> lock(directory_.mutex);
        if (!target_.empty() && !committed_) directory_.files.erase(name_);
    }

    std::ptrdiff_t readAt(std::uint64_t position, std::span<std::uint8_t> out) override {
        const auto held = directory_.call();
        if (const Fault* fault = directory_.fault("read", name_, static_cast<long long>(position))) {
            if (fault->how == Fault::How::OutOfMemory) throw std::bad_alloc();
            return fault->how == Fault::How::EndOfFile ? 0 : -1;
        }
        const Bytes& bytes = directory_.files[name_];
        std::size_t count = position >= bytes.size() ? 0 : std::min<std::size_t>(out.size(), bytes.size() - position);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(position), count, out.begin());
        return static_cast<std::ptrdiff_t>(count);
    }
    bool writeAt(std::uint64_t position, std::span<const std::uint8_t> data) override {
        const auto held = directory_.call();
        if (directory_.onWrite) directory_.onWrite(name_);
        if (!writable_ || directory_.fails("write", name_, static_cast<long long>(position))) return false;
        Bytes& bytes = directory_.files[name_];
        if (bytes.size() < position + data.size()) bytes.resize(position + data.size());
        std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(position));
        return true;
    }
    std::optional<std::uint64_t> size() override {
        const auto held = directory_.call();
        if (directory_.fails("size", name_)) return std::nullopt;
        return directory_.files[name_].size();
    }
    bool truncate(std::uint64_t size) override {
        const auto held = directory_.call();
        if (!writable_ || directory_.fails("truncate", name_)) return false;
        directory_.files[name_].resize(size);
        return true;
    }
    bool sync() override {
        const auto held = directory_.call();
        return !directory_.fails("sync", name_);
    }
    // The size and a hash of the content stand for the times: any change of content shows.
    std::optional<platform::FileStamp> stamp() override {
        const auto held = directory_.call();
        if (directory_.fails("stamp", name_)) return std::nullopt;
        const Bytes& bytes = directory_.files[name_];
        if (directory_.coarseStamps) return platform::FileStamp{bytes.size(), 0, 0};
        std::uint64_t hash = 14695981039346656037ull;
        for (std::uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
        return platform::FileStamp{bytes.size(), static_cast<std::int64_t>(hash), 0};
    }
    bool close() override {
        const auto held = directory_.call();
        return closed_ || (closed_ = true, !directory_.fails("close", name_));
    }
    std::optional<platform::FileIdentity> identity() override {
        const auto held = directory_.call();
        if (directory_.fails("identity", name_)) return std::nullopt;
        return identity_;
    }
    void keepPrevious(std::string_view backupUpperName) override { backup_ = std::string(backupUpperName); }
    int lastError() const override { return directory_.lastFault; }
    bool commit() override {
        const auto held = directory_.call();
        if (!close() || directory_.fails("commit", target_)) return false;
        auto existing = directory_.findFixed(text::UpperCased(target_));
        if (backup_ && existing) {
            if (directory_.fails("keep", *backup_)) return false;
            directory_.files[directory_.findFixed(*backup_).value_or(*backup_)] = directory_.files[*existing];
        }
        directory_.files[existing.value_or(target_)] = directory_.files[name_];
        directory_.files.erase(name_);
        committed_ = true;
        return true;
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
        if (!placed_) directory_.files.erase(temporary_);
    }

    bool append(std::span<const std::uint8_t> data) override {
        const auto held = directory_.call();
        Bytes& bytes = directory_.files[placed_ ? target_ : temporary_];
        if (dirty_) {
            if (directory_.fails("truncate", target_)) return false;
            bytes.resize(durable_);
            dirty_ = false;
        }
        if (directory_.fails("write", target_)) {
            // A failed write may leave part of what it was given.
            bytes.insert(bytes.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2));
            dirty_ = true;
            return false;
        }
        bytes.insert(bytes.end(), data.begin(), data.end());
        return true;
    }
    bool sync() override {
        const auto held = directory_.call();
        if (dirty_ || directory_.fails("sync", target_)) {
            dirty_ = true;
            return false;
        }
        if (!placed_) {
            directory_.files[target_] = directory_.files[temporary_];
            directory_.files.erase(temporary_);
            placed_ = true;
        }
        durable_ = directory_.files[target_].size();
        ++directory_.journalSyncs;
        if (directory_.onJournalSync) directory_.onJournalSync();
        return true;
    }
    int lastError() const override { return directory_.lastFault; }

private:
    FakeDirectory& directory_;
    std::string target_;
    std::string temporary_;
    bool placed_ = false;
    bool dirty_ = false;
    std::size_t durable_ = 0;
};

}  // namespace

namespace {

struct FakeEntry final : platform::Entry {
    FakeEntry(std::string_view name, platform::EntryKind kind) : name_(name), kind_(kind) {}
    std::string_view name() const override { return name_; }
    platform::EntryKind kind() const override { return kind_; }
    std::string_view name_;
    platform::EntryKind kind_;
};

}  // namespace

void FakeDirectory::entries(const std::function<void(const platform::Entry&)>& visit) {
    const auto held = call();
    for (const auto& entry : files) visit(FakeEntry(entry.first, platform::EntryKind::Regular));
    for (const auto& [name, kind] : otherEntries) visit(FakeEntry(name, kind));
}

std::optional<std::string> FakeDirectory::findFixed(std::string_view upperName) {
    const auto held = call();
    for (const auto& [stored, bytes] : files)
        if (text::UpperCased(stored) == upperName) return stored;
    return std::nullopt;
}

std::unique_ptr<platform::File> FakeDirectory::open(const std::string& storedName, bool forUpdate) {
    if (const auto slow = openDelays.find(storedName); slow != openDelays.end())
        std::this_thread::sleep_for(slow->second);
    const auto held = call();
    if (fails("open", storedName) || !files.count(storedName)) return nullptr;
    bool locked = std::find(readOnly.begin(), readOnly.end(), storedName) != readOnly.end();
    if (forUpdate && locked) return nullptr;
    const platform::FileIdentity opened = identityOf(storedName);
    if (onOpen) onOpen(storedName);
    // The file opened stays the one it was, wherever the hook has moved it since.
    std::string name = storedName;
    if (opened.inode != 0)
        for (const auto& [other, inode] : inodes)
            if (inode == opened.inode) name = other;
    return std::make_unique<MemoryFile>(*this, name, forUpdate, "", opened);
}

std::unique_ptr<platform::NewFile> FakeDirectory::create(std::string_view upperName) {
    const auto held = call();
    std::string target(upperName);
    if (fails("create", target)) return nullptr;
    std::string temporary = ".new-" + target;
    files[temporary] = {};
    return std::make_unique<MemoryFile>(*this, temporary, true, target);
}

std::unique_ptr<platform::Journal> FakeDirectory::startJournal(std::string_view upperName) {
    const auto held = call();
    std::string target = findFixed(upperName).value_or(std::string(upperName));
    if (fails("create", target)) return nullptr;
    return std::make_unique<MemoryJournal>(*this, target);
}

std::unique_ptr<platform::NewFile> FakeDirectory::createAt(
    const std::string& path, const std::function<bool(std::string_view name)>& mayReplace) {
    const auto held = call();
    lastFault = 0;
    const bool here = path.find('/') == std::string::npos;
    if (here && !mayReplace(path)) return nullptr;
    if (otherEntries.count(path) != 0) return nullptr;
    if (fails("create", path)) return nullptr;
    std::string temporary = ".new-" + path;
    files[temporary] = {};
    return std::make_unique<MemoryFile>(*this, temporary, true, path);
}

bool FakeDirectory::remove(const std::string& storedName) {
    const auto held = call();
    return files.erase(storedName) == 1;
}

void FakeDirectory::removeIfSame(const std::string& storedName, const platform::FileIdentity& identity) {
    const auto held = call();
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
    return lock;
}

std::string Lines(const std::string& consoleText) {
    std::string out;
    for (std::size_t i = 0; i < consoleText.size(); ++i) {
        char c = consoleText[i];
        char next = i + 1 < consoleText.size() ? consoleText[i + 1] : '\0';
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
