// Backing out the last run: checks each file against what the run left and works out the
// bytes and the size that put it back.
#include "ops/backout.h"

#include <algorithm>
#include <map>

namespace usrdef::ops {

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put(Bytes& image, std::size_t position, std::span<const std::uint8_t> bytes) {
    if (image.size() < position + bytes.size()) image.resize(position + bytes.size());
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(position));
}

// Bytes known at some positions of a file.
class Known {
public:
    void put(std::size_t position, std::span<const std::uint8_t> bytes) {
        Put(value_, position, bytes);
        if (known_.size() < value_.size()) known_.resize(value_.size(), 0);
        std::fill_n(known_.begin() + static_cast<std::ptrdiff_t>(position), bytes.size(), 1);
    }
    const std::uint8_t* at(std::size_t position) const {
        return position < known_.size() && known_[position] ? &value_[position] : nullptr;
    }

private:
    Bytes value_;
    std::vector<std::uint8_t> known_;
};

// Whether now is a state the run can have left the file in, from its records in the order they
// were made.  At every position a write covers, the file must hold what the run wrote there
// last.  Between two records the file may have been written by others (NWPSETUP runs between
// the change pass and the restore): what they wrote where a later record wrote again is that
// record's, what they wrote where no record wrote is not looked at, but what they wrote where
// only an earlier record wrote makes the file one that changed since that record.
//
// A run that was killed may have left the last record partly done: its first `made` writes
// were made (the next perhaps cut short at the end of the file) and the others not.  Where only
// those others would have written, the file must hold what it held when the record was taken,
// and it must be as long as the writes made left it; it may be longer.
bool AsTheRunLeftIt(const Bytes& now, std::span<const format::UndoRecord* const> runOrder) {
    const format::UndoRecord& last = *runOrder.back();
    Known earlier;  // what the earlier records wrote last at each position
    for (const format::UndoRecord* record : runOrder.first(runOrder.size() - 1))
        for (const format::UndoWrite& write : record->writes) earlier.put(write.position, write.written);
    // What the file held where the last record writes, when it was taken: the bytes before its
    // first write at each position inside the file as it was then.  (A later write's bytes
    // before may be what an earlier one of the record wrote past that end.)
    Known held;
    for (auto write = last.writes.rbegin(); write != last.writes.rend(); ++write)
        if (write->position < last.sizeBefore)
            held.put(write->position,
                     std::span(write->before)
                         .first(std::min<std::size_t>(write->before.size(), last.sizeBefore - write->position)));
    std::vector<std::size_t> positions;  // every position a write of the run covers
    for (const format::UndoRecord* record : runOrder)
        for (const format::UndoWrite& write : record->writes)
            for (std::size_t i = 0; i < write.written.size(); ++i) positions.push_back(std::size_t{write.position} + i);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());

    // The last record's writes made so far, and the size they leave; holds(cut) tells whether
    // now is the state they leave, with cut, when given, the next write made up to the end of
    // the file.
    Known done;
    std::uint64_t size = last.sizeBefore;  // the size the writes made leave
    auto holds = [&](const format::UndoWrite* cut) {
        if (cut ? !(cut->position < now.size() && now.size() < std::size_t{cut->position} + cut->written.size())
                : now.size() < size)
            return false;
        for (const std::size_t position : positions) {
            const std::uint8_t* want = nullptr;
            if (cut && position >= cut->position && position < now.size())
                want = &cut->written[position - cut->position];
            else if (!(want = done.at(position)) && !(want = earlier.at(position)))
                want = held.at(position);
            if (want && (position >= now.size() || now[position] != *want)) return false;
        }
        return true;
    };
    for (std::size_t made = 0;; ++made) {
        if (holds(nullptr)) return true;
        if (made == last.writes.size()) return false;
        const format::UndoWrite& next = last.writes[made];
        if (holds(&next)) return true;
        done.put(next.position, next.written);
        size = std::max<std::uint64_t>(size, std::uint64_t{next.position} + next.written.size());
    }
}

FilePutBack Decide(const std::string& fileName, const std::vector<const format::UndoRecord*>& latestFirst,
                   const CurrentBytes& current) {
    FilePutBack file;
    file.fileName = fileName;
    file.line = fileName + " has changed since the last run; it was left as it is.\n\r";
    std::optional<Bytes> now = current(fileName);
    if (!now) return file;
    const std::vector<const format::UndoRecord*> runOrder(latestFirst.rbegin(), latestFirst.rend());
    if (!AsTheRunLeftIt(*now, runOrder)) return file;
    // Taking every write back, latest first, leaves at each position the bytes before the
    // earliest write there; what lies past the size before the first record is cut off.
    Bytes image = *now;
    for (const format::UndoRecord* record : latestFirst)
        for (auto write = record->writes.rbegin(); write != record->writes.rend(); ++write)
            Put(image, write->position, write->before);
    const std::uint32_t sizeBefore = runOrder.front()->sizeBefore;
    image.resize(std::min<std::size_t>({image.size(), now->size(), sizeBefore}));
    for (const format::UndoRecord* record : latestFirst) {
        for (auto write = record->writes.rbegin(); write != record->writes.rend(); ++write) {
            std::size_t begin = std::min<std::size_t>(write->position, image.size());
            std::size_t end = std::min<std::size_t>(std::size_t{write->position} + write->before.size(), image.size());
            if (begin == end) continue;
            file.writes.push_back({write->position, Bytes(image.begin() + static_cast<std::ptrdiff_t>(begin),
                                                          image.begin() + static_cast<std::ptrdiff_t>(end))});
        }
    }
    file.size = sizeBefore;
    file.putBack = true;
    file.line = "Put back " + fileName + " as it was before the last run.\n\r";
    return file;
}

}  // namespace

BackOutPlan PlanBackOut(std::span<const format::UndoRecord> records, const CurrentBytes& current) {
    BackOutPlan plan;
    // A record that describes more than a setup file can be is damaged: it and everything after
    // it are ignored, as the undo file's reader ignores them, and no image grows past the bound.
    records = records.first(static_cast<std::size_t>(
        std::find_if_not(records.begin(), records.end(), format::FitsSetupFile) - records.begin()));
    if (records.empty()) {
        plan.closing = "There is no run to back out.\n\r";
        return plan;
    }
    plan.anyRun = true;
    // Each file's records, latest first; files in the order of their latest records.
    std::map<std::string, std::vector<const format::UndoRecord*>> byFile;
    std::vector<std::string> order;
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        auto& list = byFile[record->fileName];
        if (list.empty()) order.push_back(record->fileName);
        list.push_back(&*record);
    }
    for (const std::string& fileName : order) {
        plan.files.push_back(Decide(fileName, byFile[fileName], current));
        if (!plan.files.back().putBack) plan.everyFilePutBack = false;
    }
    plan.closing = "Done.\n\r";
    return plan;
}

}  // namespace usrdef::ops
