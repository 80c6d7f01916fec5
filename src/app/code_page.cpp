// The change file in the code page, one line at a time.
#include "app/code_page.h"

namespace usrdef::app {
namespace {

// Editors on this system may open a UTF-8 file with a byte-order mark; it is no character of
// the first line.
constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

}  // namespace

ChangeFileText ChangeFileInCodePage(std::string_view content, platform::CodePage page) {
    if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
    platform::CodePageText whole = platform::ToCodePage(content, page);
    if (!whole.lacking) {
        return ChangeFileText{std::move(whole.bytes), {}};
    }
    // The file is UTF-8, so every line of it is: only the lines with a character the code page
    // lacks are left out.
    ChangeFileText result;
    unsigned long number = 0;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        const std::string_view line = content.substr(0, end == std::string_view::npos ? content.size() : end + 1);
        content.remove_prefix(line.size());
        ++number;
        platform::CodePageText converted = platform::ToCodePage(line, page);
        if (converted.lacking) {
            result.lackingLines.push_back(number);
        } else {
            result.text += converted.bytes;
        }
    }
    return result;
}

}  // namespace usrdef::app
