// Text written on this system put into the DOS code page, and iconv behind it.
#include "platform/code_page.h"

#include <algorithm>
#include <cerrno>

namespace usrdef::platform {

const char* iconvName(CodePage page) { return page == CodePage::Cp850 ? "IBM850" : "IBM437"; }

const char* codePageNumber(CodePage page) { return page == CodePage::Cp850 ? "850" : "437"; }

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

CodePageText toCodePage(std::string_view text, CodePage page) {
    CodePageText result{std::string(text), false};
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        return result;
    }
    // Two steps, so that text that is not UTF-8 is told from a character the page lacks:
    // iconv gives the same error for both.
    Converter decoder("UTF-32LE", "UTF-8");
    Converter encoder(iconvName(page), "UTF-32LE");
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

}  // namespace usrdef::platform
