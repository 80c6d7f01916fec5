// The change-file parser on any text: only P, Q and S lines come out, never more than one per
// line of the text, each with four slots of at most 80 bytes, trimmed of whitespace at both
// ends, with no lower-case letter a-z and no NUL.
#include <algorithm>

#include "ops/change.h"
#include "fuzz_support.h"

using namespace usrdef;

namespace {

bool Whitespace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<ops::ChangeLine> lines = ops::ParseChangeFile(text);
    FUZZ_CHECK(lines.size() <= static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    for (const ops::ChangeLine& line : lines) {
        FUZZ_CHECK(line.operation == 'P' || line.operation == 'Q' || line.operation == 'S');
        for (const std::string& slot : line.slots) {
            FUZZ_CHECK(slot.size() <= 80);
            FUZZ_CHECK(slot.find('\0') == std::string::npos);
            FUZZ_CHECK(std::none_of(slot.begin(), slot.end(), [](char c) { return c >= 'a' && c <= 'z'; }));
            FUZZ_CHECK(slot.find(',') == std::string::npos);
            if (!slot.empty()) FUZZ_CHECK(!Whitespace(slot.front()));
            // A slot is cut after trimming, so only a slot shorter than 80 ends trimmed.
            if (!slot.empty() && slot.size() < 80) FUZZ_CHECK(!Whitespace(slot.back()));
        }
    }
    // Parsing twice gives the same lines.
    std::vector<ops::ChangeLine> again = ops::ParseChangeFile(text);
    FUZZ_CHECK(again.size() == lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        FUZZ_CHECK(again[i].operation == lines[i].operation && again[i].slots == lines[i].slots);
    return 0;
}
