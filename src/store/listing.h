// What the program makes of the directory's entries: the DOS rules for names, the setup files
// in their order (sorted and handed on a batch at a time, each kept in a compact 8.3 form, so
// that memory stays flat however many setup files the directory holds), the entries named like
// setup files that are passed over and why, and the fixed names found in any letter case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace usrdef::store {

// True for a name a DOS directory search would show: a base of 1-8 characters and an
// optional extension of 1-3, none of them "." or a character DOS does not allow.
bool IsPlainDosName(std::string_view name);

// True for an entry name that may be listed as a setup file: not hidden, ending in ".SET" in
// any letter case, and a plain 8.3 DOS name.
bool IsSetupFileName(std::string_view name);

// A setup file's name as the listing keeps it, in 10 bytes: the upper-cased part before
// ".SET" (at most 8 bytes), filled up with dots, and which of the name's letters are lower case
// as stored.  Upper-casing changes only a-z, so these give the stored name back exactly.  A
// name's part holds no dot, so the filled parts sort as the whole upper-cased names do.
class CompactName {
public:
    static constexpr std::size_t kMaxBase = 8;  // the 8 of 8.3

    // None for a name that is not 8.3 or does not end in ".SET" in some letter case.
    static std::optional<CompactName> Of(std::string_view stored);

    // The part before ".SET", filled up with dots: names that upper-case alike have the same.
    std::string_view key() const { return {base_.data(), base_.size()}; }
    platform::SetupFileName name() const;
    // Byte order of the upper-cased names, then of the stored ones.
    bool operator<(const CompactName& other) const;

private:
    std::array<char, kMaxBase> base_{};
    // Bit i: the part's byte i is a lower-case letter as stored; bits kMaxBase on: the letters
    // of "SET".
    std::uint16_t lowerCase_ = 0;
};

// One pass over the setup files of the directory, in order.  It holds a bounded batch of
// names at a time, not the whole listing, so that a directory of many thousand users costs
// no more memory than a small one.
class SetupFileList {
public:
    virtual ~SetupFileList() = default;
    // The next setup file; none after the last.
    virtual std::optional<platform::SetupFileName> next() = 0;
};

// Calls visit with the name of every entry of the directory that is a regular file; the
// listing filters and sorts them.  A scan may be asked for more than once in one listing.
using EntryScan = std::function<void(const std::function<void(std::string_view)>& visit)>;

// A listing made by scanning the directory as often as its batches need: each scan keeps the
// kBatch smallest setup-file names after the last one handed on.  A directory of up to
// kBatch setup files is scanned once.
class SortedSetupFiles final : public SetupFileList {
public:
    static constexpr std::size_t kBatch = 20480;  // 200 KiB of names

    explicit SortedSetupFiles(EntryScan scan, std::size_t batch = kBatch) : scan_(std::move(scan)), batch_(batch) {}
    std::optional<platform::SetupFileName> next() override;

private:
    void fill();

    EntryScan scan_;
    std::size_t batch_;
    std::vector<CompactName> names_;  // this batch, in order, one per upper-cased name
    std::size_t at_ = 0;
    std::optional<CompactName> last_;  // the last name handed on
    bool complete_ = false;            // the last scan saw every remaining name
};

// The regular files of the directory named like "*.SET" in 8.3 form, in byte order of their
// upper-cased names; of names that upper-case alike only the first in stored byte order.
std::unique_ptr<SetupFileList> SetupFiles(platform::Directory& directory);

// An entry named like a setup file ("*.SET" in any letter case, not starting with ".") that
// the listing of setup files does not hand on, and why: one of kNotPlainName, kSymbolicLink
// and kNotRegularFile.
struct PassedOverEntry {
    std::string stored;
    const char* why;
    bool directory = false;  // kNotRegularFile: the entry is a directory
};

constexpr const char* kNotPlainName = "not an 8.3 name";
constexpr const char* kSymbolicLink = "a symbolic link";
constexpr const char* kNotRegularFile = "not a regular file";

// The entries named like setup files that SetupFiles passes over as no 8.3 name, a symbolic
// link or no regular file, in byte order of their upper-cased names (then of the names as
// stored).  Entries that only share an upper-cased name with another are not among them, nor
// entries gone since the listing met them.  The directory is walked once on its own and only
// the few entries named are kept, so that no listing of the whole directory is held.
std::vector<PassedOverEntry> PassedOver(platform::Directory& directory);

// The stored name of the entry whose name upper-cases to upperName (any kind of entry; the
// first in byte order when several match).
std::optional<std::string> FindFixed(platform::Directory& directory, std::string_view upperName);

}  // namespace usrdef::store
