// Text written on this system put into the DOS code page, and iconv behind it.
#include "platform/code_page.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace usrdef::platform {

const char* IconvName(CodePage page) { return page == CodePage::Cp850 ? "IBM850" : "IBM437"; }

const char* CodePageNumber(CodePage page) { return page == CodePage::Cp850 ? "850" : "437"; }

Converter::~Converter() {
    if (ok()) iconv_close(cd_);
}

std::optional<std::string> Converter::convert(std::string_view input) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a fresh start for every text
    std::string out(input.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(input.data());  // iconv's prototype; it does not write there
    std::size_t inLeft = input.size();
    char* at = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd_, &in, &inLeft, &at, &outLeft) != static_cast<std::size_t>(-1)) continue;
        if (errno != E2BIG) return std::nullopt;
        const std::size_t used = static_cast<std::size_t>(at - out.data());
        out.resize(out.size() * 2);
        at = out.data() + used;
        outLeft = out.size() - used;
    }
    if (iconv(cd_, nullptr, nullptr, &at, &outLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
    out.resize(static_cast<std::size_t>(at - out.data()));
    return out;
}

CodePageText ToCodePage(std::string_view text, CodePage page) {
    CodePageText result{std::string(text), false};
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        return result;
    }
    // Two steps, so that text that is not UTF-8 is told from a character the page lacks:
    // iconv gives the same error for both.
    Converter decoder("UTF-32LE", "UTF-8");
    Converter encoder(IconvName(page), "UTF-32LE");
    if (!decoder.ok() || !encoder.ok()) {
        return result;
    }
    std::optional<std::string> characters = decoder.convert(text);
    if (!characters) {
        return result;  // not UTF-8: bytes of the code page already
    }
    std::optional<std::string> converted = encoder.convert(*characters);
    if (!converted) {
        result.lacking = true;
        return result;
    }
    result.bytes = std::move(*converted);
    return result;
}

namespace {

// The UTF-8 of every byte of a code page, asked of iconv once per page: a conversion then costs
// a look-up a byte, however many fields a listing converts.
using Utf8Table = std::array<std::string, 256>;

Utf8Table MakeUtf8Table(CodePage page) {
    constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD, for a byte iconv cannot name
    Utf8Table table;
    Converter decoder("UTF-8", IconvName(page));
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
        const char c = static_cast<char>(static_cast<unsigned char>(byte));
        if (byte < 0x80) {
            table[byte] = std::string(1, c);
            continue;
        }
        std::optional<std::string> converted = decoder.ok() ? decoder.convert(std::string_view(&c, 1)) : std::nullopt;
        table[byte] = converted && !converted->empty() ? *converted : kReplacement;
    }
    return table;
}

}  // namespace

std::string FromCodePage(std::string_view bytes, CodePage page) {
    const bool ascii =
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return std::string(bytes);
    static const Utf8Table k437 = MakeUtf8Table(CodePage::Cp437);
    static const Utf8Table k850 = MakeUtf8Table(CodePage::Cp850);
    const Utf8Table& table = page == CodePage::Cp850 ? k850 : k437;
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) out += table[static_cast<unsigned char>(c)];
    return out;
}

}  // namespace usrdef::platform
