#include "text/text.h"

#include <gtest/gtest.h>

namespace usrdef::text {
namespace {

TEST(Text, IsBlank) {
    struct Case {
        std::string text;
        bool blank;
    };
    Case cases[] = {{"", true}, {"   ", true}, {" \t\n\v\f\r", true}, {" x ", false},
                    {"\xA0", false}, {" \x85 ", false}};
    for (const Case& c : cases) EXPECT_EQ(IsBlank(c.text), c.blank) << c.text;
}

TEST(Text, Trimming) {
    struct Case {
        std::string text, leading, trailing;
    };
    Case cases[] = {
        {"  P", "P", "  P"},           {"LASER \n", "LASER \n", "LASER"},
        {"   ", "", ""},               {"", "", ""},
        {"\xA0 A \xA0", "\xA0 A \xA0", "\xA0 A \xA0"},
        {"\t\r a b \f", "a b \f", "\t\r a b"},
    };
    for (const Case& c : cases) {
        std::string leading = c.text, trailing = c.text;
        EXPECT_EQ(TrimLeading(leading), c.leading);
        EXPECT_EQ(TrimTrailing(trailing), c.trailing);
    }
}

TEST(Text, FindSubstring) {
    struct Case {
        std::string pattern, text;
        std::optional<std::size_t> at;
    };
    Case cases[] = {
        {"LASER", "LASE", std::nullopt}, {"SER", "LASER", 2}, {"", "X", 0}, {"", "", std::nullopt},
        {"A", "BAA", 1},                 {"laser", "LASER", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(FindSubstring(c.pattern, c.text), c.at) << c.pattern << "/" << c.text;
}

TEST(Text, DeleteAndInsert) {
    std::string text = "SYS:/QUEUES";
    EXPECT_EQ(DeleteSubstring("/", text), &text);
    EXPECT_EQ(text, "SYS:QUEUES");
    EXPECT_EQ(DeleteSubstring("/", text), nullptr);
    EXPECT_EQ(text, "SYS:QUEUES");
    EXPECT_EQ(InsertString("F:", text, 0), "F:SYS:QUEUES");
    EXPECT_EQ(InsertString("\\LASER", text, text.size()), "F:SYS:QUEUES\\LASER");
    EXPECT_EQ(InsertString("/", text, 6), "F:SYS:/QUEUES\\LASER");
}

TEST(Text, Replacing) {
    std::string text = "SYS:/QUEUES/LASER";
    EXPECT_EQ(ReplaceFirst(text, "/", "\\"), &text);
    EXPECT_EQ(text, "SYS:\\QUEUES/LASER");

    struct Case {
        std::string text, oldText, newText, result;
        bool replaced;
    };
    Case cases[] = {
        {"SYS:/QUEUES/LASER", "/", "\\", "SYS:\\QUEUES\\LASER", true},
        {"LASER", "/", "\\", "LASER", false},
        {"//", "/", "\\", "\\\\", true},
        // Each search starts the new text's length after the previous start, not after the
        // replacement, so a replacement that contains the old text is searched again.
        {"a/b", "/", "//", "a///b", true},
        {"xAAx", "AA", "B", "xBx", true},
    };
    for (const Case& c : cases) {
        std::string t = c.text;
        EXPECT_EQ(ReplaceAll(t, c.oldText, c.newText) != nullptr, c.replaced) << c.text;
        EXPECT_EQ(t, c.result) << c.text;
    }
}

}  // namespace
}  // namespace usrdef::text
