// The code page: the setting, its characters in the locale's character set and text written on
// this system converted into it, all through the system's iconv.
#include "platform/posix/code_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace usrdef::platform::posix {
namespace {

// Null and the empty string both give page 437 with given false, so a caller can tell a default
// from a chosen "437". Only the exact strings "437" and "850" are accepted: a prefix or a blank on
// either side gives nullopt, as nothing is trimmed.
TEST(CodePageTest, Setting) {
    const struct {
        const char* value;
        std::optional<CodePageSetting> want;
    } cases[] = {
        {nullptr, CodePageSetting{CodePage::Cp437, false}},
        {"", CodePageSetting{CodePage::Cp437, false}},
        {"437", CodePageSetting{CodePage::Cp437, true}},
        {"850", CodePageSetting{CodePage::Cp850, true}},
        {"852", std::nullopt},
        {"cp850", std::nullopt},
        {" 850", std::nullopt},
        {"850 ", std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<CodePageSetting> got = ParseCodePageSetting(c.value);
        const char* name = c.value ? c.value : "(unset)";
        // Stops the test unless both sides agree on having a value, so that reading c.want below
        // never touches an empty optional.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << name;
        if (got) {
            EXPECT_EQ(got->page, c.want->page) << name;
            EXPECT_EQ(got->given, c.want->given) << name;
        }
    }
    EXPECT_STREQ(CodePageNumber(CodePage::Cp437), "437");
    EXPECT_STREQ(CodePageNumber(CodePage::Cp850), "850");
}

// Sets LC_ALL for the life of the object.
class Locale {
public:
    explicit Locale(const char* name) {
        // The text is copied before setenv, which may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("LC_ALL")) old_ = old;
        setenv("LC_ALL", name, 1);
    }
    // An empty old_ means LC_ALL was not set at all, which is restored by unsetting it; setting it
    // to "" would leave a variable that was not there before.
    ~Locale() {
        if (old_)
            setenv("LC_ALL", old_->c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;

private:
    std::optional<std::string> old_;
};

TEST(CodePageTest, CharactersInTheLocalesSet) {
    {
        const Locale utf8("C.UTF-8");
        const text::CodePageCharacters in437 = LocaleCharacters(CodePage::Cp437);
        const text::CodePageCharacters in850 = LocaleCharacters(CodePage::Cp850);
        // The array starts at byte 0x80, so a character's index is its byte less 0x80: 0x9A is
        // entry 26.
        EXPECT_EQ(in437[0x9A - 0x80], "\u00dc");  // the same letter in both pages
        EXPECT_EQ(in850[0x9A - 0x80], "\u00dc");
        EXPECT_EQ(in437[0x80 - 0x80], "\u00c7");
        EXPECT_EQ(in437[0x9B - 0x80], "\u00a2");  // where the pages differ
        EXPECT_EQ(in850[0x9B - 0x80], "\u00f8");
        EXPECT_EQ(in437[0xB3 - 0x80], "\u2502");
        // An empty entry marks a character the locale's set lacks; UTF-8 has all of page 850, so
        // none may be empty.
        for (std::size_t i = 0; i < in850.size(); ++i) EXPECT_FALSE(in850[i].empty()) << i;
    }
    {
        // ASCII has none of them: every one is shown in notation.
        const Locale ascii("C");
        for (const std::string& character : LocaleCharacters(CodePage::Cp850)) EXPECT_EQ(character, "");
    }
}

TEST(CodePageTest, TextIntoTheCodePage) {
    const struct {
        const char* name;
        std::string text;
        CodePage page;
        std::string want;
        bool lacking;
    } cases[] = {
        {"ASCII stays", "P,LASER,JET\n", CodePage::Cp850, "P,LASER,JET\n", false},
        {"UTF-8 into 850", "P,B\u00dcRO,B\u00dcRO 2\n", CodePage::Cp850, "P,B\x9aRO,B\x9aRO 2\n", false},
        {"UTF-8 into 437", "\u00c7\u00a2", CodePage::Cp437, "\x80\x9b", false},
        {"the pages differ", "\u00f8", CodePage::Cp850, "\x9b", false},
        {"a character 850 lacks", "B\u00dcRO \u20ac", CodePage::Cp850, "B\u00dcRO \u20ac", true},
        {"a character 437 lacks", "\u00f8", CodePage::Cp437, "\u00f8", true},
        {"not UTF-8: code-page bytes", "B\x9aRO", CodePage::Cp850, "B\x9aRO", false},
        {"cut UTF-8: code-page bytes", "B\xc3", CodePage::Cp850, "B\xc3", false},
        {"overlong UTF-8: code-page bytes", "\xc0\xaf", CodePage::Cp850, "\xc0\xaf", false},
        {"surrogate: code-page bytes", "\xed\xa0\x80", CodePage::Cp850, "\xed\xa0\x80", false},
    };
    for (const auto& c : cases) {
        const CodePageText got = ToCodePage(c.text, c.page);
        EXPECT_EQ(got.bytes, c.want) << c.name;
        EXPECT_EQ(got.lacking, c.lacking) << c.name;
    }
}

}  // namespace
}  // namespace usrdef::platform::posix
