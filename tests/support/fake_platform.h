// Test-only platform: a console and printer that record what they are sent, a directory held
// in memory whose files can be made to fail, and programs and signals under the test's control.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/setup_bytes.h"

namespace usrdef::testing {

struct FakeConsole : platform::Console {
    std::string text;  // every write, the banner with a trailing "\n"
    std::string keys;  // the keys readKey() gives, then kEndOfInput
    std::size_t nextKey = 0;
    int windowClears = 0;
    int screenClears = 0;

    void clearScreen() override { ++screenClears; }
    void setWindow(int, int) override {}
    void clearWindow() override { ++windowClears; }
    void write(std::string_view t) override { text += t; }
    void writeBanner(std::string_view t) override { text += std::string(t) + "\n"; }
    void endLine() override {
        if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += "\n\r";
    }
    void flush() override {}
    int readKey() override;
    bool outputFails = false;  // what finishOutput() reports
    bool finishOutput() override { return !outputFails; }
};

struct FakePrinter : platform::Printer {
    std::string bytes;
    std::optional<std::string> failure;  // what finish() gives
    void write(std::string_view b) override { bytes += b; }
    std::optional<std::string> finish() override { return failure; }
};

// Which file operation fails: the n-th (from 1) of its kind on files whose stored name is
// `name` (empty: any file), counting only operations at position `at` when it is set (the
// position of a read or write).  Kinds: "open", "read", "write", "size", "truncate", "sync",
// "close", "create", "commit", "identity", and "keep" (a kept previous file, by its backup name); a
// journal's faults name its file.  A read may instead find the end of the file there, as when
// another program has cut it short, or run out of memory.  A failing operation fails with
// error (0: no call of the system failed).
struct Fault {
    enum class How { Fails, EndOfFile, OutOfMemory };
    std::string kind;
    int nth = 1;
    std::string name{};
    long long at = -1;
    How how = How::Fails;
    int error = 0;
};

struct FakeDirectory : platform::Directory {
    std::map<std::string, Bytes> files;  // stored name -> content
    // Files read ahead (0: none, as by default).  Reading ahead, the workers use the directory
    // at the same time as the test's thread: the calls of files and faults take `mutex`.
    std::size_t readAheadFiles = 0;
    // How long every call on the directory and its files waits first, outside the mutex (a
    // network file system whose server takes that long to answer).
    std::chrono::microseconds delay{0};
    // How long opening these stored names waits first, besides (set before the run).
    std::map<std::string, std::chrono::microseconds> openDelays;
    std::recursive_mutex mutex;
    std::function<void(const std::string& name)> onWrite;  // called at each write, with the mutex held
    std::vector<std::string> readOnly;                     // stored names that open only for reading
    // Stored names whose files others could change, as the identity of a file opened so says.
    std::vector<std::string> othersMayChange;
    // The file each stored name leads to, as the inode of its identity (0 where not set): a
    // file keeps the identity it was opened with, whatever its name leads to later.
    std::map<std::string, std::uint64_t> inodes;
    // Called at each open once the name has been looked up, with the mutex held: a hook that
    // exchanges names (their files, inodes and othersMayChange) leaves the file that was opened
    // the one it reads and writes, under its new name, as a descriptor would.
    std::function<void(const std::string& name)> onOpen;
    std::vector<Fault> faults;
    std::map<std::string, int> counts;                        // operations done, by kind
    platform::DirectoryLock lock{platform::LockState::Held};  // what lockForChanges() gives
    int lockRequests = 0;
    int journalSyncs = 0;  // journal syncs that succeeded
    // Called after each journal sync that succeeded, with the mutex held: another program at
    // work on the files while the run is between a batch's records and its writes.
    std::function<void()> onJournalSync;
    // Stamps that show only a file's size, as where times are too coarse to show a save made a
    // moment after a read.
    bool coarseStamps = false;
    std::function<void()> onLock;  // called at each request, before it answers
    // The fault this operation meets, or null (counts it).
    const Fault* fault(const std::string& kind, const std::string& name, long long position = -1);
    // The failure this operation meets (with its fault's error), or none (counts it).
    std::optional<platform::Failure> fails(const std::string& kind, const std::string& name, long long position = -1) {
        if (const Fault* met = fault(kind, name, position)) return platform::Failure{met->error};
        return std::nullopt;
    }

    // Entries besides the files, which open() does not open: directories, links and the like,
    // by stored name (Unknown: one gone by the time its kind is asked).
    std::map<std::string, platform::EntryKind> otherEntries;
    // The files, then the other entries, each under the mutex.
    void entries(const std::function<void(const platform::Entry&)>& visit) override;
    // The stored name of the file whose name upper-cases to upperName: the first in byte order.
    std::optional<std::string> findFixed(std::string_view upperName);
    platform::Result<std::unique_ptr<platform::File>> open(const std::string& storedName, bool forUpdate) override;
    platform::Result<std::unique_ptr<platform::NewFile>> create(std::string_view upperName) override;
    platform::Result<std::unique_ptr<platform::Journal>> startJournal(std::string_view upperName) override;
    // A path without a "/" names an entry of this directory; any other is kept among the files
    // under the whole path, as if it were one more directory's.
    platform::Result<std::unique_ptr<platform::NewFile>> createAt(
        const std::string& path, const std::function<bool(std::string_view name)>& mayReplace) override;
    platform::Status remove(const std::string& storedName) override;
    void removeIfSame(const std::string& storedName, const platform::FileIdentity& identity) override;
    // The identity of the file the stored name leads to now.
    platform::FileIdentity identityOf(const std::string& storedName);
    platform::DirectoryLock lockForChanges() override;
    // From which time to open and read a file on files are read ahead: by default from the
    // first file on, whatever the time.
    std::chrono::microseconds readAheadFrom{0};
    std::size_t processors = 1;
    platform::ReadAheadSetting readAhead() override { return {readAheadFiles, readAheadFrom, processors}; }

    // Waits for `delay`, then holds the mutex: the start of every call.
    std::unique_lock<std::recursive_mutex> call();
};

// Finds a plain ./NWPSETUP that ends with status 0 unless the test says otherwise.
struct FakePrograms : platform::Programs {
    int runs = 0;
    std::function<void()> action;  // what the network setup program does
    platform::NwpSetupSearch search{{}, platform::NwpSetupCandidate{"./NWPSETUP", false, {}}};
    platform::ProgramEnd end{platform::ProgramEnd::Kind::Exited, 0, ""};
    platform::NwpSetupSearch findNwpSetup() override { return search; }
    platform::ProgramEnd run(const platform::NwpSetupCandidate&) override {
        ++runs;
        if (action) action();
        return end;
    }
};

struct FakeSignals : platform::Signals {
    int signal = 0;
    int raiseAtCheck = 0;  // when not 0, `raised` arrives at this call of pending() (from 1)
    int raised = 0;
    int checks = 0;
    std::function<void(int check)> onCheck;  // called at each call of pending(), with its number
    int pending() override {
        if (++checks == raiseAtCheck) signal = raised;
        if (onCheck) onCheck(checks);
        return signal;
    }
};

struct FakePlatform {
    FakeConsole console;
    FakePrinter printer;
    FakeDirectory directory;
    FakePrograms programs;
    FakeSignals signals;
    platform::Platform platform{console, printer, directory, programs, signals};
};

// The console text as a stream of lines: "\n\r" and "\r\n" pairs read as "\n".
std::string Lines(const std::string& consoleText);

}  // namespace usrdef::testing
