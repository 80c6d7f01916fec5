// The setup-file listing that every directory hands out: the names sorted and handed on a
// batch at a time, each kept in a compact 8.3 form, so that memory stays flat however many
// setup files the directory holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace usrdef::platform {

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
    SetupFileName name() const;
    // Byte order of the upper-cased names, then of the stored ones.
    bool operator<(const CompactName& other) const;

private:
    std::array<char, kMaxBase> base_{};
    // Bit i: the part's byte i is a lower-case letter as stored; bits kMaxBase on: the letters
    // of "SET".
    std::uint16_t lowerCase_ = 0;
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
    std::optional<SetupFileName> next() override;

private:
    void fill();

    EntryScan scan_;
    std::size_t batch_;
    std::vector<CompactName> names_;  // this batch, in order, one per upper-cased name
    std::size_t at_ = 0;
    std::optional<CompactName> last_;  // the last name handed on
    bool complete_ = false;            // the last scan saw every remaining name
};

// True for an entry name that may be listed as a setup file: not hidden, ending in ".SET" in
// any letter case, and a plain 8.3 DOS name.
bool isSetupFileName(std::string_view name);

}  // namespace usrdef::platform
