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

// Whether a and b hold the same bytes at every position a write of record touched; both have
// the same size.
bool SameWhereWritten(const Bytes& a, const Bytes& b, const format::UndoRecord& record) {
    for (const format::UndoWrite& write : record.writes) {
        std::size_t begin = std::min<std::size_t>(write.position, a.size());
        std::size_t end = std::min<std::size_t>(std::size_t{write.position} + write.written.size(), a.size());
        if (!std::equal(a.begin() + static_cast<std::ptrdiff_t>(begin), a.begin() + static_cast<std::ptrdiff_t>(end),
                        b.begin() + static_cast<std::ptrdiff_t>(begin)))
            return false;
    }
    return true;
}

// The file as it was before record, when now is a state the record's writes can have left it
// in: all of them made, or the first few (the next perhaps cut short at the end of the file).
std::optional<Bytes> Before(const Bytes& now, const format::UndoRecord& record) {
    // Whatever now holds, taking every write back in reverse order gives the bytes before the
    // first at every written position; what lies past the old end is cut off.
    Bytes before = now;
    for (auto write = record.writes.rbegin(); write != record.writes.rend(); ++write)
        Put(before, write->position, write->before);
    before.resize(record.sizeBefore);

    // Then replay the writes and look for the state now is in.
    Bytes state = before;
    for (std::size_t made = 0;; ++made) {
        if (state.size() == now.size() && SameWhereWritten(now, state, record)) return before;
        if (made == record.writes.size()) return std::nullopt;
        Bytes next = state;
        Put(next, record.writes[made].position, record.writes[made].written);
        if (now.size() > state.size() && now.size() < next.size()) {
            Bytes cut(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(now.size()));
            if (SameWhereWritten(now, cut, record)) return before;
        }
        state = std::move(next);
    }
}

FilePutBack Decide(const std::string& fileName, const std::vector<const format::UndoRecord*>& latestFirst,
                   const CurrentBytes& current) {
    FilePutBack file;
    file.fileName = fileName;
    file.line = fileName + " has changed since the last run; it was left as it is.\n\r";
    std::optional<Bytes> now = current(fileName);
    if (!now) return file;
    Bytes image = *now;
    for (const format::UndoRecord* record : latestFirst) {
        std::optional<Bytes> before = Before(image, *record);
        if (!before) return file;
        image = std::move(*before);
    }
    // Every byte any write covered, as it was before the first record; what lies past the
    // earliest size is cut off.
    for (const format::UndoRecord* record : latestFirst) {
        for (auto write = record->writes.rbegin(); write != record->writes.rend(); ++write) {
            std::size_t begin = std::min<std::size_t>(write->position, image.size());
            std::size_t end = std::min<std::size_t>(std::size_t{write->position} + write->before.size(), image.size());
            if (begin == end) continue;
            file.writes.push_back({write->position, Bytes(image.begin() + static_cast<std::ptrdiff_t>(begin),
                                                          image.begin() + static_cast<std::ptrdiff_t>(end))});
        }
    }
    file.size = static_cast<std::uint32_t>(image.size());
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
