// The DOS code page of the setup files' text: the setting USRDEF_CODEPAGE and the characters
// of the page's upper half in the character set of the user's locale, both through iconv.
#pragma once

#include <optional>

#include "platform/platform.h"
#include "text/stream_text.h"

namespace usrdef::platform::posix {

struct CodePageSetting {
    CodePage page = CodePage::Cp437;
    bool given = false;  // USRDEF_CODEPAGE is set: stream mode converts text as terminal mode does
};

// The setting for USRDEF_CODEPAGE's value (null when unset; empty counts as unset), or none
// when it names no code page the program knows.
std::optional<CodePageSetting> ParseCodePageSetting(const char* value);

// The characters of the page's bytes 0x80-0xFF in the character set of the locale the
// environment names for LC_CTYPE (ASCII when it names none that is installed).  A character
// that set lacks, or that would come out as a control character, is left empty.
text::CodePageCharacters LocaleCharacters(CodePage page);

}  // namespace usrdef::platform::posix
