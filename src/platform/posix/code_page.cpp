// Conversions between the DOS code page of the setup files and the text of this system, made
// by iconv: the page's characters for the console, and UTF-8 from change files and the
// command line into the page.
#include "platform/posix/code_page.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace usrdef::platform::posix {

namespace {

// The names glibc's iconv knows the pages by.
const char* iconvName(CodePage page) { return page == CodePage::Cp850 ? "IBM850" : "IBM437"; }

// Both sides of a conversion in one direction, closed when it goes out of scope.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The whole input converted, with the shift state ended; none when any of it could not
    // be converted (an invalid or incomplete sequence, or a character the target lacks).
    std::optional<std::string> convert(std::string_view input) {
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

private:
    iconv_t cd_;
};

// The character set of the locale the environment names (LANG, LC_CTYPE, LC_ALL), read without
// making it the process's locale: nothing else of the program changes with it.
std::string localeCharacterSet() {
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) {
        return "ANSI_X3.4-1968";  // what the C locale, which a failed setlocale leaves, uses
    }
    std::string set = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return set;
}

// True when a converted character holds no control character: no C0 byte or DEL, and neither
// a lone 0x80-0x9F byte nor the UTF-8 form of one (a C1 control).
bool printable(std::string_view character) {
    for (const char c : character) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    const auto first = static_cast<unsigned char>(character[0]);
    if (character.size() == 1 && first >= 0x80 && first <= 0x9F) return false;
    if (character.size() == 2 && first == 0xC2 && static_cast<unsigned char>(character[1]) <= 0x9F) return false;
    return true;
}

}  // namespace

std::optional<CodePageSetting> parseCodePageSetting(const char* value) {
    if (value == nullptr || *value == '\0') {
        return CodePageSetting{};
    }
    const std::string_view given(value);
    if (given == "437") return CodePageSetting{CodePage::Cp437, true};
    if (given == "850") return CodePageSetting{CodePage::Cp850, true};
    return std::nullopt;
}

CodePageCharacters localeCharacters(CodePage page) {
    CodePageCharacters characters;
    Converter converter(localeCharacterSet().c_str(), iconvName(page));
    if (!converter.ok()) {
        return characters;  // every character shown in notation
    }
    for (std::size_t byte = 0x80; byte <= 0xFF; ++byte) {
        const char c = static_cast<char>(byte);
        std::optional<std::string> character = converter.convert(std::string_view(&c, 1));
        if (character && !character->empty() && printable(*character)) {
            characters[byte - 0x80] = std::move(*character);
        }
    }
    return characters;
}

}  // namespace usrdef::platform::posix

namespace usrdef::platform {

const char* codePageNumber(CodePage page) { return page == CodePage::Cp850 ? "850" : "437"; }

CodePageText toCodePage(std::string_view text, CodePage page) {
    CodePageText result{std::string(text), false};
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        return result;
    }
    // Two steps, so that text that is not UTF-8 is told from a character the page lacks:
    // iconv gives the same error for both.
    posix::Converter decoder("UTF-32LE", "UTF-8");
    posix::Converter encoder(posix::iconvName(page), "UTF-32LE");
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
