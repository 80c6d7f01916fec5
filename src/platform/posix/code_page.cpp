// The DOS code page of the setup files on this system: the setting, and the page's characters
// in the locale's character set for the console, made by iconv.
#include "platform/posix/code_page.h"

#include <optional>
#include <string>
#include <string_view>

#include <langinfo.h>
#include <locale.h>

#include "platform/code_page.h"

namespace usrdef::platform::posix {

namespace {

// The character set of the locale the environment names (LANG, LC_CTYPE, LC_ALL), read without
// making it the process's locale: nothing else of the program changes with it.
std::string LocaleCharacterSet() {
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
bool Printable(std::string_view character) {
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

std::optional<CodePageSetting> ParseCodePageSetting(const char* value) {
    if (value == nullptr || *value == '\0') {
        return CodePageSetting{};
    }
    const std::string_view given(value);
    if (given == "437") return CodePageSetting{CodePage::Cp437, true};
    if (given == "850") return CodePageSetting{CodePage::Cp850, true};
    return std::nullopt;
}

text::CodePageCharacters LocaleCharacters(CodePage page) {
    text::CodePageCharacters characters;
    Converter converter(LocaleCharacterSet().c_str(), IconvName(page));
    if (!converter.ok()) {
        return characters;  // every character shown in notation
    }
    for (std::size_t byte = 0x80; byte <= 0xFF; ++byte) {
        const char c = static_cast<char>(byte);
        std::optional<std::string> character = converter.convert(std::string_view(&c, 1));
        if (character && !character->empty() && Printable(*character)) {
            characters[byte - 0x80] = std::move(*character);
        }
    }
    return characters;
}

}  // namespace usrdef::platform::posix
