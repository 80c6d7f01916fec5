// Stream-mode line ends and the notation of control bytes on a terminal.
#include "text/stream_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace usrdef::text {
namespace {

// A step of a case: window text, or none for a clear.
using Step = std::optional<std::string>;
const Step kClear = std::nullopt;

TEST(StreamTextTest, LineEndRule) {
    struct Case {
        const char* name;
        std::vector<Step> steps;  // finish() follows the last
        std::string want;
    };
    const Case cases[] = {
        {"nothing written, nothing at the end", {}, ""},
        {"unfinished line ended at the end", {"abc"}, "abc\n"},
        {"LF CR is one line end", {"a\n\rb\n\r"}, "a\nb\n"},
        {"CR LF is one line end", {"a\r\nb\r\n"}, "a\nb\n"},
        {"pair across two writes", {"a\n", "\rb"}, "a\nb\n"},
        {"pairs form left to right", {"\n\r\n", "\rX"}, "\n\nX\n"},
        {"LF LF stay two", {"a\n\nb"}, "a\n\nb\n"},
        {"lone CR stays", {"a\rb"}, "a\rb\n"},
        {"CR CR LF: lone CR, then a pair", {"a\r\r\nb"}, "a\r\nb\n"},
        {"other bytes unchanged", {"\x1b[2J\x7f\xff\t"}, "\x1b[2J\x7f\xff\t\n"},
        {"clear ends an unfinished line", {"a", kClear, "b"}, "a\nb\n"},
        {"clear after a line end adds nothing", {"a\n\r", kClear, kClear}, "a\n"},
        {"clear before anything writes nothing", {kClear, kClear, "a"}, "a\n"},
        {"no pair forms across a clear", {"a\n", kClear, "\rb"}, "a\n\rb\n"},
        {"clear writes a waiting CR, then LF", {"a\r", kClear}, "a\r\n"},
        {"waiting LF written at the end", {"a\n"}, "a\n"},
    };
    for (const Case& c : cases) {
        StreamText text;
        std::string got;
        for (const Step& step : c.steps) {
            got += step ? text.write(*step) : text.clear();
        }
        got += text.finish();
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// The rule read byte by byte, left to right, over the whole text: what every way of cutting
// the text into writes must give.
std::string ByTheRule(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool lineEnd = c == '\n' || c == '\r';
        if (lineEnd && i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r') && text[i + 1] != c) {
            out += '\n';
            ++i;
        } else {
            out += c == '\n' ? '\n' : c;
        }
    }
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}

TEST(StreamTextTest, EveryCutIntoWritesGivesTheRule) {
    // Every text of up to 7 bytes from "\n", "\r" and "x", cut after every subset of bytes.
    const char kBytes[] = {'\n', '\r', 'x'};
    for (std::size_t length = 1; length <= 7; ++length) {
        std::size_t texts = 1;
        for (std::size_t k = 0; k < length; ++k) texts *= 3;
        for (std::size_t n = 0; n < texts; ++n) {
            std::string text;
            for (std::size_t k = 0, rest = n; k < length; ++k, rest /= 3) text += kBytes[rest % 3];
            const std::string want = ByTheRule(text);
            for (std::size_t cuts = 0; cuts < (std::size_t{1} << (length - 1)); ++cuts) {
                StreamText stream;
                std::string got;
                std::size_t from = 0;
                for (std::size_t k = 1; k <= length; ++k) {
                    if (k == length || (cuts >> (k - 1)) & 1) {
                        stream.write(text.substr(from, k - from), got);
                        from = k;
                    }
                }
                got += stream.finish();
                ASSERT_EQ(got, want) << "text " << n << " length " << length << " cuts " << cuts;
            }
        }
    }
}

// Longer texts, read eight bytes at a time where they can: line ends at every place of a word
// and across words, each cut into a few writes, and no write going past its room.
TEST(StreamTextTest, LongTextsGiveTheRuleAndStayInTheirRoom) {
    std::mt19937 random(15);
    // Line ends only, line ends among other bytes, and short lines mostly of other bytes.
    const std::string kAlphabets[] = {"\n\r", "\n\rxyz\n\r", "\n\rxyzxyzxyzxyzxyzxyz"};
    for (int n = 0; n < 6000; ++n) {
        std::string text(std::uniform_int_distribution<std::size_t>(1, 200)(random), 'x');
        const std::string& alphabet = kAlphabets[n % 3];
        for (char& c : text) c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
        const std::string want = ByTheRule(text);
        StreamText stream;
        std::string got;
        std::size_t from = 0;
        while (from < text.size()) {
            const std::size_t size = std::uniform_int_distribution<std::size_t>(1, text.size() - from)(random);
            const std::string piece = text.substr(from, size);
            std::string room(size + 1 + 8, '#');
            char* end = stream.write(piece, room.data());
            ASSERT_LE(end - room.data(), static_cast<std::ptrdiff_t>(size + 1)) << n;
            ASSERT_EQ(room.substr(size + 1), "########") << n;
            got.append(room.data(), end);
            from += size;
        }
        got += stream.finish();
        ASSERT_EQ(got, want) << "text " << n;
    }
}

TEST(StreamTextTest, HeldLineEndSentBeforeOtherOutput) {
    StreamText text;
    EXPECT_EQ(text.write("a\n"), "a");
    EXPECT_EQ(text.sendHeld(), "\n");
    EXPECT_EQ(text.write("\r"), "");
    EXPECT_EQ(text.finish(), "\r\n");
}

TEST(ShownOnTerminalTest, ControlBytesShown) {
    const struct {
        std::string input;
        std::string want;
    } cases[] = {
        {"\x1b[31m", "^[[31m"},
        {"\x7f", "^?"},
        {std::string("\0\x01\t\x1f", 4), "^@^A^I^_"},
        {"a\n\rb\r\n", "a\n\rb\r\n"},
        {"\x80\x9b\x9f\xa0\xff ~", "\\x80\\x9B\\x9F\xa0\xff ~"},
        {"\xc2\x9b"
         "1m\xc2\xa0\xc2",
         "\\xC2\\x9B"
         "1m\xc2\xa0\xc2"},
        // A UTF-8 sequence holding a C1 byte is shown whole; other sequences and stray bytes pass.
        {"\xc3\x9b\xc2\xc2\x85", "\\xC3\\x9B\xc2\\xC2\\x85"},
        {"\xe2\x80\x9c|\xc3\xa9|\xe4\xb8\xad|\xf0\x9f\x98\x80",
         "\\xE2\\x80\\x9C|\xc3\xa9|\xe4\xb8\xad|\\xF0\\x9F\\x98\\x80"},
        {"\xe2\x82|\xff\xfe", "\xe2\\x82|\xff\xfe"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShownOnTerminal(c.input), c.want) << c.input;
    }
}

// Code-page bytes shown through a table of their characters: here 0x9A is "U" with an
// umlaut, 0xFF has no character in the output's set.
TEST(ShownOnTerminalTest, CodePageBytesShownAsTheirCharacters) {
    CodePageCharacters characters;
    characters[0x9A - 0x80] = "\u00dc";
    characters[0x9B - 0x80] = "\u00a2";
    characters[0xC2 - 0x80] = "\u252c";
    const struct {
        const char* name;
        std::string input;
        std::string onTerminal;  // ShownOnTerminal
        std::string converted;   // ConvertedFromCodePage
    } cases[] = {
        {"character", "B\x9aRO", "B\u00dcRO", "B\u00dcRO"},
        {"a C1 byte is a character of the code page", "\x9b", "\u00a2", "\u00a2"},
        {"UTF-8 is read as code-page bytes", "\xc2\x9b", "\u252c\u00a2", "\u252c\u00a2"},
        {"a character the output lacks", "\xff", "\\xFF", "\\xFF"},
        {"control bytes are still shown in notation", "\x1b[2J\x7f\t", "^[[2J^?^I", "\x1b[2J\x7f\t"},
        {"line ends and ASCII pass", "a\n\rb~", "a\n\rb~", "a\n\rb~"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShownOnTerminal(c.input, &characters), c.onTerminal) << c.name;
        EXPECT_EQ(ConvertedFromCodePage(c.input, characters), c.converted) << c.name;
    }
}

}  // namespace
}  // namespace usrdef::text
