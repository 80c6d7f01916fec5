// Shared pieces of the fuzz targets: a walk of the index chain written apart from the
// program's own, the damage rules of each operation restated on it, and the checks that end
// the process when an invariant does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fake_platform.h"
#include "support/setup_bytes.h"

namespace usrdef::fuzz {

using testing::Bytes;

// Ends the process (libFuzzer records the input) when an invariant does not hold.
[[noreturn]] inline void Violated(const char* what, const char* file, int line) {
    std::fprintf(stderr, "invariant violated at %s:%d: %s\n", file, line, what);
    std::abort();
}
#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::usrdef::fuzz::Violated(#condition, __FILE__, __LINE__))

inline std::uint16_t U16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
inline std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(U16(b, at)) | static_cast<std::uint32_t>(U16(b, at + 2)) << 16;
}

inline bool Fits(std::uint64_t start, std::uint64_t length, std::size_t size) { return start + length <= size; }

constexpr std::size_t kEntry = 237;
constexpr std::size_t kRecord = 241;
constexpr std::uint16_t kDefault = 0x54;
constexpr std::uint16_t kSelected = 0x5C;
constexpr std::uint16_t kDeleted = 0xFFFF;

struct Header {
    std::uint32_t position;
    std::uint16_t type, indexes, blockSize;
    std::uint32_t next;
};

struct Descriptor {
    std::uint32_t position;
    std::uint32_t headerPosition;
    std::uint16_t type;
    std::uint32_t length, offset;
};

// One thing the walk met, in order: a header or a descriptor.
struct Event {
    bool header;
    std::size_t index;  // into headers or descriptors
};

// The chain as a careful reader sees it: everything that could be read whole, in order, and
// whether the walk had to stop short.
struct Chain {
    bool damaged = false;
    std::vector<Header> headers;
    std::vector<Descriptor> descriptors;
    std::vector<Event> events;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> index;  // file header and blocks, [start, end)

    bool overlapsIndex(std::uint64_t start, std::uint64_t length) const {
        if (length == 0) return false;
        for (const auto& [from, to] : index)
            if (start < to && from < start + length) return true;
        return false;
    }
};

Chain WalkChain(std::span<const std::uint8_t> file, bool stopAfterTypeZeroBlock = false);

inline bool IsSetupFile(std::span<const std::uint8_t> file) { return file.size() >= 16 && file[9] == 0x11; }

// A Default Printer packet that can be read as one record.
inline bool RecordFits(const Descriptor& d, std::size_t size) {
    return d.length >= kRecord && Fits(d.offset, kRecord, size);
}
inline std::uint64_t EntryCount(const Descriptor& d) { return d.length / kEntry; }
inline bool EntriesFit(const Descriptor& d, std::size_t size) {
    return EntryCount(d) == 0 || Fits(d.offset, EntryCount(d) * kEntry, size);
}

const Descriptor* FirstOfType(const Chain& chain, std::uint16_t type);
// The deleted packet a restore may reuse: the last of 241 bytes inside the file before any
// Selected Printers packet.
const Descriptor* Reclaimable(const Chain& chain, std::size_t size);

// Damage as each operation must judge it.
bool CollectDamaged(const Chain& chain, std::size_t size);
bool RestoreDamaged(const Chain& chain, std::size_t size);
bool ChangeDamaged(const Chain& chain, std::size_t size);
bool QueryDamaged(const Chain& chain, std::size_t size);

// The positions at which two images differ (the longer one's tail counts as different).
std::vector<std::size_t> Differences(const Bytes& before, const Bytes& after);

inline bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

inline Bytes ToBytes(const std::uint8_t* data, std::size_t size) { return Bytes(data, data + size); }

// A small setup file of the program's kind with one Default Printer and one selectable
// printer, so that a fuzzed file always follows one that the operation used whole.
Bytes EarlierFile(const std::string& printerName);

}  // namespace usrdef::fuzz
