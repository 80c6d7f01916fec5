// The services the program needs from the operating system: the console window, one key,
// the printer, the files of the shared directory, the network setup program and signals.
// Only src/platform/posix knows how they are made; everything else sees these interfaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// An open regular file, read and written at positions the caller gives.
class File {
public:
    virtual ~File() = default;
    // Reads up to out.size() bytes at position, fewer only where the file ends.  Returns the
    // count, or -1 when the read failed.
    virtual std::ptrdiff_t readAt(std::uint64_t position, std::span<std::uint8_t> out) = 0;
    // True when every byte was written at position.
    virtual bool writeAt(std::uint64_t position, std::span<const std::uint8_t> bytes) = 0;
    // The file's size now; none when it cannot be had.
    virtual std::optional<std::uint64_t> size() = 0;
    // True when the file was closed without error; later calls do nothing and return true.
    virtual bool close() = 0;
};

// A new file written under a temporary name, which replaces its target only when whole.
class NewFile : public File {
public:
    // Flushes, closes and renames the file over its target.  False on any failure, in which
    // case the temporary file is gone and the target is as it was.
    virtual bool commit() = 0;
    // Dropping a NewFile that was not committed removes the temporary file.
};

// A setup file of the directory: the upper-cased name every message and record shows, and the
// name as stored, under which it is opened.
struct SetupFileName {
    std::string upper;
    std::string stored;
};

class Directory {
public:
    virtual ~Directory() = default;
    // The regular files named like "*.SET" in 8.3 form, in byte order of their upper-cased
    // names; of names that upper-case alike only the first in stored byte order.
    virtual std::vector<SetupFileName> setupFiles() = 0;
    // The stored name of the entry whose name upper-cases to upperName (any kind of entry;
    // the first in byte order when several match).
    virtual std::optional<std::string> findFixed(std::string_view upperName) = 0;
    // Opens a file of the directory without following a link, for update or read-only;
    // nullptr when it cannot be opened or is not a regular file.
    virtual std::unique_ptr<File> open(const std::string& storedName, bool forUpdate) = 0;
    // Starts a new file that will replace the entry found as upperName (or create a file of
    // that name); nullptr when the temporary file cannot be made or the existing entry is
    // not a regular file.
    virtual std::unique_ptr<NewFile> create(std::string_view upperName) = 0;
    // Deletes an entry; false when it could not be deleted.
    virtual bool remove(const std::string& storedName) = 0;
};

// True for a name a DOS directory search would show: a base of 1-8 characters and an
// optional extension of 1-3, none of them "." or a character DOS does not allow.
bool isPlainDosName(std::string_view name);

// ---------------------------------------------------------------------------------------------
// Programs and signals

class Programs {
public:
    virtual ~Programs() = default;
    // Searches NWPSETUP in the current directory, then along PATH, runs the first candidate
    // that counts and waits for it.  Candidates others could change are reported on the
    // console and passed over.  Exit status and failure to start are not reported.
    virtual void runNwpSetup() = 0;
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
};

}  // namespace usrdef::platform
