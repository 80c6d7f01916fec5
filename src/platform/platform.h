// The services the program needs from the operating system: the console window, one key,
// the printer, the files of the shared directory, the network setup program and signals.
// Only src/platform/posix knows how they are made (but for the threads' two helpers);
// everything else sees these interfaces.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace usrdef::platform {

// ---------------------------------------------------------------------------------------------
// Console window

// What readKey() gives besides a byte value 0-255.
constexpr int kEndOfInput = -1;   // standard input is exhausted
constexpr int kInterrupted = -2;  // a signal arrived while waiting

class Console {
public:
    virtual ~Console() = default;

    // Clears the whole screen (terminal) or ends an unfinished line (stream).
    virtual void clearScreen() = 0;
    // Makes rows top..bottom (1-based, as on the DOS console) the window that later writes go
    // to; the bottom row is cut to the terminal's last row.  Rows 2-3 are the banner window.
    virtual void setWindow(int top, int bottom) = 0;
    // Clears the current window and puts the cursor at its top left.
    virtual void clearWindow() = 0;
    // Writes text into the current window as it comes (line ends untranslated).
    virtual void write(std::string_view text) = 0;
    // Writes "\n\r" unless nothing was written yet or the last text ended in a line end, so
    // that the next line starts on a line of its own.
    virtual void endLine() = 0;
    // Writes the banner line into the current window; in stream mode it ends in "\n".
    virtual void writeBanner(std::string_view text) = 0;
    // Sends everything written so far to the terminal or standard output.
    virtual void flush() = 0;
    // One key without echo: 0-255, kEndOfInput or kInterrupted.  Flushes first.
    virtual int readKey() = 0;
    // Ends the run's text: a line end still held back and an unfinished last line are sent and
    // everything is flushed.  False when some of the text could not be written (the reason
    // has been given on standard error, once, unless the reader had stopped reading).
    virtual bool finishOutput() = 0;
};

// ---------------------------------------------------------------------------------------------
// Printer (USRDEF_PRINTER)

class Printer {
public:
    virtual ~Printer() = default;
    // Sends bytes unchanged; the printer is opened at the first byte.  After a failure the
    // rest is dropped.
    virtual void write(std::string_view bytes) = 0;
    // Closes the printer and waits for its command.  Returns the one line to show on the
    // console window when printer output failed at any point, else nothing.
    virtual std::optional<std::string> finish() = 0;
};

// ---------------------------------------------------------------------------------------------
// Files of the shared (current) directory

// What the system says of an open file that changes whenever someone writes to it: enough to
// see that a file read a moment ago has been changed since.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // modification time, in nanoseconds
    std::int64_t changed = 0;   // status change time, in nanoseconds
    bool operator==(const FileStamp&) const = default;
};

// Which file an open file is and who could have written it, asked of the open file itself:
// it says what was opened, whatever its name leads to by then.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // True when someone besides the user running the program and root could have written it:
    // it is writable by group or others, owned by another user, or no regular file.
    bool othersCanChange = true;
    bool operator==(const FileIdentity&) const = default;
};

// An open regular file, read and written at positions the caller gives.  Every call gives
// back why it failed: the system's error number, or 0 when no call of the system failed.
class File {
public:
    virtual ~File() = default;
    // The file's stamp now, asked of the open file itself.
    virtual Result<FileStamp> stamp() { return Failure{}; }
    // The file's identity, asked of the open file itself.
    virtual Result<FileIdentity> identity() { return Failure{}; }
    // Reads up to out.size() bytes at position, fewer only where the file ends: the count.
    virtual Result<std::size_t> readAt(std::uint64_t position, std::span<std::uint8_t> out) = 0;
    // Writes every byte at position.
    virtual Status writeAt(std::uint64_t position, std::span<const std::uint8_t> bytes) = 0;
    // The file's size now.
    virtual Result<std::uint64_t> size() = 0;
    // Cuts the file to size bytes.
    virtual Status truncate(std::uint64_t size) = 0;
    // Makes what was written reach the disk (fsync).
    virtual Status sync() = 0;
    // Closes the file; later calls do nothing and succeed.
    virtual Status close() = 0;
};

// A new file written under a temporary name, which replaces its target only when whole.
class NewFile : public File {
public:
    // Flushes, syncs, closes and renames the file over its target, then syncs the directory.
    // On any failure the temporary file is gone and the target is as it was; only when the
    // directory's sync failed is the new file in place already (a crash could still bring the
    // previous one back).
    virtual Status commit() = 0;
    // Makes commit keep the file it replaces under the name found as backupUpperName (or made
    // as that name), replacing an older one: the previous file gets that name first, then the
    // new one takes its place, then the directory is synced.  When the previous file cannot be
    // kept, commit fails and leaves it as it was.  Nothing is kept when there is none.
    virtual void keepPrevious(std::string_view backupUpperName) = 0;
    // Dropping a NewFile that was not committed removes the temporary file.
};

// A journal: records appended in batches, each batch made durable before what it describes is
// done.  Nothing reaches the directory until the first sync, which puts the new file in place
// of the one of its name (so that a run that never syncs leaves the previous file as it was).
class Journal {
public:
    virtual ~Journal() = default;
    // Writes bytes after everything appended before.
    virtual Status append(std::span<const std::uint8_t> bytes) = 0;
    // Makes every byte appended so far durable; the first sync also puts the file in place and
    // syncs the directory.  When that failed, the bytes appended since the last sync that
    // succeeded are cut off again before the next append, and that append fails when they
    // cannot be.  A sync while they wait to be cut off fails with the last failure's reason.
    virtual Status sync() = 0;
};

// A setup file of the directory: the upper-cased name every message and record shows, and the
// name as stored, under which it is opened.
struct SetupFileName {
    std::string upper;
    std::string stored;
};

// The file whose lock keeps two runs from changing the directory at once.  It is made when
// missing and never removed, so that every run locks the same file.  Only its owner may open
// it (mode 0600): anyone who can open it can hold a lock on it and so stop every run.
constexpr const char* kLockFileName = "USRDEF.LCK";

// What asking for the directory's lock found.
enum class LockState {
    Held,             // this run holds the lock until it ends
    Busy,             // another run holds it
    OthersCanChange,  // the lock file is another user's (or has a second name): it is not used
    Failed,           // it could not be taken; the reason says why
};

struct DirectoryLock {
    LockState state = LockState::Failed;
    std::string reason{};  // for Failed: the system's reason, as the messages show it
};

// What kind of entry a name of the directory is, without following a link.
enum class EntryKind {
    Regular,
    Directory,
    SymbolicLink,
    Other,    // a FIFO, a device, a socket
    Unknown,  // gone since the listing met it, or its kind could not be had
};

// An entry of the directory as a listing meets it.
class Entry {
public:
    virtual std::string_view name() const = 0;
    // Asked of the system only where the listing does not say, and then only once.
    virtual EntryKind kind() const = 0;

protected:
    ~Entry() = default;
};

// Reading setup files ahead: up to `files` files ahead of the one a mode works on (0: none),
// once opening and reading a file waits `slowOpen` or longer (a running median).  Where files
// open faster, handing them to other threads would cost more than it saves, unless a mode
// has work for them that needs processors rather than waits (the report's lines) and the run
// may use enough of them.
struct ReadAheadSetting {
    static constexpr std::chrono::microseconds kSlowOpen{200};
    std::size_t files = 0;
    std::chrono::microseconds slowOpen = kSlowOpen;
    std::size_t processors = 1;  // that the run may use
};

class Directory {
public:
    virtual ~Directory() = default;
    // How many setup files a mode may read ahead of the one it works on, so that the waits of
    // a slow (network) file system overlap, and from which time to open and read a file on.
    virtual ReadAheadSetting readAhead() { return {}; }
    // Calls visit for every entry of the directory but "." and "..", in the directory's own
    // order.  Nothing is kept: a large directory costs no memory.  The entry is valid only
    // during its call.
    virtual void entries(const std::function<void(const Entry&)>& visit) = 0;
    // Opens a file of the directory without following a link, for update or read-only.  It
    // fails when it cannot be opened or is not a regular file: EISDIR for a directory, EACCES
    // for a file nobody may write that was to be opened for update, 0 for another entry that is
    // no regular file and for a name the directory may not be asked for.
    virtual Result<std::unique_ptr<File>> open(const std::string& storedName, bool forUpdate) = 0;
    // Starts a new file that will replace the entry found as upperName (or create a file of
    // that name); it fails when the temporary file cannot be made or the existing entry is not
    // a regular file (as open says).
    virtual Result<std::unique_ptr<NewFile>> create(std::string_view upperName) = 0;
    // Starts a journal that will replace the entry found as upperName (or create a file of that
    // name); it fails when its file cannot be made or the existing entry is not a regular file.
    virtual Result<std::unique_ptr<Journal>> startJournal(std::string_view upperName) = 0;
    // Starts a new file that will replace the file at path (absolute, or from the current
    // directory; it may lie outside this directory), written under a temporary name beside it.
    // No symbolic link is followed, on the way to its directory or at its end.  When the path's
    // directory is this directory (whatever path leads there), mayReplace is asked first with
    // the path's last name, and false refuses it.  It fails when refused, when the existing
    // entry is not a regular file (both with 0), or when the temporary file cannot be made.
    virtual Result<std::unique_ptr<NewFile>> createAt(const std::string& path,
                                                      const std::function<bool(std::string_view name)>& mayReplace) = 0;
    // Deletes an entry.
    virtual Status remove(const std::string& storedName) = 0;
    // Deletes an entry only while it is the file of that identity (same device and inode), so
    // that a file another user put in place of one the program read is left alone.  An entry
    // that is another file, or that could not be deleted, simply stays.
    virtual void removeIfSame(const std::string& storedName, const FileIdentity& identity) = 0;
    // Takes the exclusive lock for changing the directory's files, without waiting, and holds
    // it until the program ends.  Asking again while it is held gives Held.
    virtual DirectoryLock lockForChanges() = 0;
};

// The system's text for an error number (strerror), as the reason lines show it.
std::string ReasonText(int error);

// ---------------------------------------------------------------------------------------------
// The DOS code page of the setup files' text (USRDEF_CODEPAGE)

enum class CodePage { Cp437, Cp850 };

// The page's number as USRDEF_CODEPAGE names it: "437" or "850".
const char* CodePageNumber(CodePage page);

// Text written on this system (a change file, a searched name) as bytes of the code page.
struct CodePageText {
    std::string bytes;     // the text in the code page; as given when a character lacks
    bool lacking = false;  // a character of the text has no byte in the code page
};

// Text that holds a byte of 0x80 or more and is valid UTF-8 is converted from UTF-8 into the
// code page; any other text is taken to be in the code page already and is given back as it is.
CodePageText ToCodePage(std::string_view text, CodePage page);

// Bytes of the code page as UTF-8, every byte its character (those below 0x80 as they are).
std::string FromCodePage(std::string_view bytes, CodePage page);

// ---------------------------------------------------------------------------------------------
// Threads (in threads.cpp: calls every POSIX system has alike, for which the standard library
// has no form)

// Calls start with every signal blocked in the calling thread, then sets its mask back, also
// when start throws: a thread started meanwhile begins with every signal blocked, so that
// SIGINT, SIGTERM and SIGHUP reach the main thread, which finishes its file and stops, and
// never cut that thread's calls short.
void WithSignalsBlocked(const std::function<void()>& start);

// The processor time the calling thread has used, so that the time a file took to open and
// read can be told from the time it waited for the file system; zero where not known.
std::chrono::microseconds ThreadTime();

// ---------------------------------------------------------------------------------------------
// Programs and signals

// How a DOS program would be run: through DOSBox, when there is a display to show its screen
// and a DOSBox that only its owner can change.
struct DosBoxChoice {
    enum class Status {
        Found,        // path is the DOSBox to run
        NoDisplay,    // none of DISPLAY, WAYLAND_DISPLAY and SDL_VIDEODRIVER is set
        NotFound,     // no usable DOSBox (USRDEF_DOSBOX names none, or none along PATH)
        NotAbsolute,  // USRDEF_DOSBOX is set to a relative path (setting holds it)
    };
    Status status = Status::NotFound;
    std::string path;
    std::string setting;
    // DOSBox files passed over because others could change them, in the order met.
    std::vector<std::string> refused;
};

// The NWPSETUP that would be run.
struct NwpSetupCandidate {
    std::string path;     // as found: "./NWPSETUP" or a PATH directory's file
    bool isDos = false;   // named .COM or .EXE, or starting with "MZ": run through DOSBox
    DosBoxChoice dosbox;  // for a DOS program only
};

// A candidate passed over (path as found): others could change it, or, for a DOS program,
// twin names another entry of its directory whose name differs from its own only in letter
// case, which DOSBox, like DOS, could run in its place.
struct PassedOver {
    std::string path;
    std::string twin;  // empty: others could change it
};

// What the search of NWPSETUP met: the candidates passed over (in order), and the first one
// that counts, if any.
struct NwpSetupSearch {
    std::vector<PassedOver> refused;
    std::optional<NwpSetupCandidate> candidate;
};

// How a program run ended.
struct ProgramEnd {
    // NotConfined: a DOS program not started because DOSBox could not be given a view of the
    // directories in which links are not followed.
    enum class Kind { NotStarted, Exited, Signalled, NotConfined };
    Kind kind = Kind::NotStarted;
    int number = 0;      // the exit status, or the signal's number
    std::string reason;  // why it could not be started
};

class Programs {
public:
    virtual ~Programs() = default;
    // Searches NWPSETUP in the current directory, then along PATH; for a DOS program, also the
    // DOSBox to run it with.  Runs nothing and writes nothing.
    virtual NwpSetupSearch findNwpSetup() = 0;
    // Runs a candidate found by findNwpSetup (a DOS program through its DOSBox) with the
    // terminal handed over, and waits for it.
    virtual ProgramEnd run(const NwpSetupCandidate& candidate) = 0;
};

class Signals {
public:
    virtual ~Signals() = default;
    // The number of the first SIGINT, SIGTERM or SIGHUP received, or 0.
    virtual int pending() = 0;
};

// The services of one run, passed to every part of the program that needs them.
struct Platform {
    Console& console;
    Printer& printer;
    Directory& directory;
    Programs& programs;
    Signals& signals;
    CodePage codePage = CodePage::Cp437;  // of the setup files' text
};

}  // namespace usrdef::platform
