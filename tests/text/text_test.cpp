/*
 * Checks the text helpers: blank tests, trimming, case and slash conversion, hex dumps and short
 * copies. The functions that write through a bare pointer are given a buffer filled with '#' that
 * is longer than needed, so both the returned end and any stray write show up. The dump tests
 * compare with text written out by hand or built digit by digit.
 */
#include "text/text.h"

#include <gtest/gtest.h>

namespace usrdef::text {
namespace {

TEST(Text, IsBlank) {
    struct Case {
        std::string text;
        bool blank;
    };
    // Only the six ASCII white-space characters count as blank. Bytes 0xA0 and 0x85, which some
    // character sets treat as spaces, do not.
    Case cases[] = {{"", true},     {"   ", true},   {" \t\n\v\f\r", true},
                    {" x ", false}, {"\xA0", false}, {" \x85 ", false}};
    for (const Case& c : cases) EXPECT_EQ(IsBlank(c.text), c.blank) << c.text;
}

TEST(Text, Trimming) {
    struct Case {
        std::string text, leading, trailing;
    };
    Case cases[] = {
        {"  P", "P", "  P"},
        {"LASER \n", "LASER \n", "LASER"},
        {"   ", "", ""},
        {"", "", ""},
        {"\xA0 A \xA0", "\xA0 A \xA0", "\xA0 A \xA0"},
        {"\t\r a b \f", "a b \f", "\t\r a b"},
    };
    for (const Case& c : cases) {
        // Each function gets its own copy because it is the result of trimming one side alone that
        // is compared; blanks at the other end must stay.
        std::string leading = c.text, trailing = c.text;
        EXPECT_EQ(TrimLeading(leading), c.leading);
        EXPECT_EQ(TrimTrailing(trailing), c.trailing);
    }
}

TEST(Text, UpperCasesAsciiLettersOnly) {
    EXPECT_EQ(UpperCased("wpUs.set{\xe9}"), "WPUS.SET{\xe9}");
    // These are the characters just outside the two letter ranges, where a bound wrong by one
    // would show.
    EXPECT_EQ(UpperCased("az@[`{"), "AZ@[`{");
}

TEST(Text, BackslashesEverySlash) {
    struct Case {
        std::string text, result;
    };
    Case cases[] = {{"SYS:/QUEUES/LASER", "SYS:\\QUEUES\\LASER"}, {"LASER", "LASER"}, {"//", "\\\\"}, {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(Backslashed(c.text), c.result) << c.text;
}

TEST(Text, DumpsBytesAsHexDigitPairs) {
    std::string out = ">";
    const std::uint8_t bytes[] = {0x00, 0x0A, 0xF1, 0xFF};
    AppendHex(out, bytes);
    // The dump is added behind what the string already holds, and every byte, the last included,
    // is followed by a blank.
    EXPECT_EQ(out, ">00 0A F1 FF ");
}

// Every byte value, and no byte written past the dump of each length.
TEST(Text, WritesEveryByteAsItsDigitsAndNothingPastTheEnd) {
    std::uint8_t bytes[256];
    std::string want;
    for (int i = 0; i < 256; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
        const char digits[] = "0123456789ABCDEF";
        // The high four bits choose the first digit and the low four the second: 0xA5 gives A, 5
        // and a blank.
        want += {digits[i >> 4], digits[i & 0xF], ' '};
    }
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{256}}) {
        // Four characters beyond the dump act as a guard. For length 3 the result must be "00 01
        // 02 ####".
        std::string out(length * kHexCharsPerByte + 4, '#');
        const char* end = WriteHex(out.data(), std::span(bytes, length));
        EXPECT_EQ(end, out.data() + length * kHexCharsPerByte) << length;
        EXPECT_EQ(out, want.substr(0, length * kHexCharsPerByte) + "####") << length;
    }
}

TEST(Text, DumpsWholeLinesEachEndedAndALastShorterOneNot) {
    const std::uint8_t bytes[] = {0x00, 0x01, 0x02, 0xAB, 0xFF};
    struct Case {
        std::size_t length, bytesPerLine;
        std::string_view lineEnd;
        std::string want;
    };
    // The line end follows full lines only. Five bytes at two per line leave FF alone without one,
    // while four bytes, or five at five per line, finish with one.
    const Case cases[] = {
        {5, 2, "\n\r", "00 01 \n\r02 AB \n\rFF "},
        {4, 2, "\n\r", "00 01 \n\r02 AB \n\r"},
        {5, 5, "|", "00 01 02 AB FF |"},
        {5, 1, "\n", "00 \n01 \n02 \nAB \nFF \n"},
        {5, 2, "", "00 01 02 AB FF "},
        {1, 2, "\n\r", "00 "},
        {0, 2, "\n\r", ""},
    };
    for (const Case& c : cases) {
        std::string out(c.want.size() + 4, '#');
        const char* end = WriteHexLines(out.data(), std::span(bytes, c.length), c.bytesPerLine, c.lineEnd);
        // The text is taken up to the returned pointer, so a wrong end fails here even when the
        // characters are right.
        EXPECT_EQ(std::string(out.c_str(), end), c.want) << c.length << " " << c.bytesPerLine;
        EXPECT_EQ(out.substr(c.want.size()), "####") << c.length << " " << c.bytesPerLine;
    }
}

// Lines of 16 bytes or more are made 16 bytes at a time: every byte value at every place of
// such lines, and of the shorter last one, as the digits and a blank each, nothing past the end.
TEST(Text, DumpsLongLinesAsByteByByte) {
    std::vector<std::uint8_t> bytes(1000);
    // As 7 is odd, any 256 bytes in a row within one value of i / 256 are all different. The added
    // i / 256 shifts the pattern each time round: byte 0 is 0 and byte 256 is 1.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    const char digits[] = "0123456789ABCDEF";
    // The widths lie on both sides of 16 and 32, and the lengths leave different remainders: 1000
    // bytes at 84 per line make 11 full lines and a last one of 76.
    for (std::size_t bytesPerLine : {15u, 16u, 17u, 20u, 31u, 32u, 33u, 84u}) {
        for (std::size_t length : {0u, 15u, 16u, 20u, 47u, 256u, 999u, 1000u}) {
            std::string want;
            for (std::size_t i = 0; i < length; ++i) {
                want += {digits[bytes[i] >> 4], digits[bytes[i] & 0xF], ' '};
                if ((i + 1) % bytesPerLine == 0) want += "\n\r";
            }
            std::string out(want.size() + 16, '#');
            const char* end = WriteHexLines(out.data(), std::span(bytes.data(), length), bytesPerLine, "\n\r");
            EXPECT_EQ(std::string(out.c_str(), end), want) << bytesPerLine << " " << length;
            EXPECT_EQ(out.substr(want.size()), std::string(16, '#')) << bytesPerLine << " " << length;
        }
    }
}

// Every length up to past the largest word: exactly those bytes, nothing around them.
TEST(Text, CopiesShortTextsExactly) {
    std::string from;
    // The 40 characters run from 'A' to 'h' without repeating, so a byte copied from the wrong
    // place is noticed.
    for (int i = 0; i < 40; ++i) from += static_cast<char>('A' + i);
    for (std::size_t size = 0; size <= from.size(); ++size) {
        std::string out(size + 2, '#');
        // Starting at index 1 leaves one guard character on each side; for size 0 both must remain
        // and the end equals the start.
        const char* end = CopyShort(out.data() + 1, from.data(), size);
        EXPECT_EQ(end, out.data() + 1 + size) << size;
        EXPECT_EQ(out, "#" + from.substr(0, size) + "#") << size;
    }
}

}  // namespace
}  // namespace usrdef::text
