// The prefix walk on any bytes: it ends, visits exactly what a careful reader of the chain
// reads, in order, stops where a visit asks it to, and reads nothing past the end of the data.
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "format/walk.h"

using namespace usrdef;
using fuzz::Chain;

namespace {

enum class Kind { Whole, StopAtHeader, StopAtDescriptor, Report };

void Walk(std::span<const std::uint8_t> file, Kind kind, std::size_t stopAt) {
    const Chain chain = fuzz::WalkChain(file, kind == Kind::Report);
    std::size_t headers = 0, descriptors = 0, events = 0;
    bool stopped = false;
    format::PrefixVisitor visitor;
    visitor.header = [&](const format::SpecialHeader& h, std::uint32_t position) {
        FUZZ_CHECK(events < chain.events.size() && chain.events[events].header);
        const fuzz::Header& want = chain.headers[chain.events[events++].index];
        FUZZ_CHECK(position == want.position && h.PacketType == want.type && h.Indexes == want.indexes &&
                   h.BlockSize == want.blockSize && h.NextHeader == want.next);
        if (kind == Kind::StopAtHeader && headers++ == stopAt) return stopped = true, format::Visit::Stop;
        return format::Visit::Continue;
    };
    visitor.descriptor = [&](const format::PacketDescriptor& d, std::uint32_t position, std::uint32_t header) {
        FUZZ_CHECK(events < chain.events.size() && !chain.events[events].header);
        const fuzz::Descriptor& want = chain.descriptors[chain.events[events++].index];
        FUZZ_CHECK(position == want.position && header == want.headerPosition && d.PacketType == want.type &&
                   d.Length == want.length && d.Offset == want.offset);
        if (kind == Kind::StopAtDescriptor && descriptors++ == stopAt) return stopped = true, format::Visit::Stop;
        return format::Visit::Continue;
    };
    format::WalkResult result = format::ScanPrefix(file, visitor, {.stopAfterTypeZeroBlock = kind == Kind::Report});

    if (stopped) {
        FUZZ_CHECK(result.end == format::WalkEnd::Stopped);
        FUZZ_CHECK(result.damage == nullptr);
        return;
    }
    FUZZ_CHECK(result.end != format::WalkEnd::Stopped);
    FUZZ_CHECK(events == chain.events.size());  // nothing readable was left out
    FUZZ_CHECK((result.end == format::WalkEnd::Damaged) == chain.damaged);
    FUZZ_CHECK((result.damage != nullptr) == chain.damaged);
    if (!chain.headers.empty()) FUZZ_CHECK(result.PosOfLastHeader == chain.headers.back().position);

    if (kind != Kind::Whole) return;
    // The map of the prefix holds the same chain.
    format::PrefixMap map = format::MapPrefix(file);
    FUZZ_CHECK((map.damage != nullptr) == chain.damaged);
    FUZZ_CHECK(map.descriptors.size() == chain.descriptors.size());
    for (std::size_t i = 0; i < map.descriptors.size(); ++i)
        FUZZ_CHECK(map.descriptors[i].position == chain.descriptors[i].position &&
                   map.descriptors[i].descriptor.Offset == chain.descriptors[i].offset);
    FUZZ_CHECK(map.index == chain.index);
    FUZZ_CHECK(map.PosOfLastHeader == result.PosOfLastHeader);
    for (std::uint64_t start : {0ull, 15ull, 16ull, 25ull, 26ull, 200ull})
        FUZZ_CHECK(map.overlapsIndex(start, 11) == chain.overlapsIndex(start, 11));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first two bytes (part of the ignored file header) choose the kind of visit.
    auto kind = static_cast<Kind>(size > 0 ? data[0] % 4 : 0);
    std::size_t stopAt = size > 1 ? data[1] % 8 : 0;
    // A copy of exactly the data's size, so that a read past its end is caught.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);
    if (size > 0) std::memcpy(copy.get(), data, size);
    Walk({copy.get(), size}, kind, stopAt);
    return 0;
}
