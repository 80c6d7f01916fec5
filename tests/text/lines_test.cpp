/*
 * Checks what Lines makes of window and listing output: the line ends added, the length limit on
 * listing pieces, and the order in which pieces come back by channel. The first test runs a table
 * of single calls on fresh objects, the second mixes channels and joins two objects.
 */
#include "text/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace usrdef::text {
namespace {

TEST(Lines, AddTheLineEndAndCutListingLinesTo255Characters) {
    const std::string longText(300, 'x');
    struct Case {
        const char* name;
        void (*add)(Lines&, const std::string&);
        std::string want;
    };
    // The long text is 300 characters plus a bar. The limit counts the line end too: 253
    // characters and its two make 255 and fit, while 254 lose the final carriage return, and
    // longer ones lose the whole line end.
    const Case cases[] = {
        {"window line", [](Lines& l, const std::string& t) { l.say("%s|", t.c_str()); }, longText + "|\n\r"},
        {"window text", [](Lines& l, const std::string& t) { l.sayText("%s|", t.c_str()); }, longText + "|"},
        {"listing line", [](Lines& l, const std::string& t) { l.list("%s|", t.c_str()); }, std::string(255, 'x')},
        {"listing text", [](Lines& l, const std::string& t) { l.listText("%s|", t.c_str()); }, std::string(255, 'x')},
        {"raw listing text", [](Lines& l, const std::string& t) { l.listRaw(t); }, std::string(255, 'x')},
        {"short listing line", [](Lines& l, const std::string&) { l.list("%d", 42); }, "42\n\r"},
        {"listing line of 253 characters",
         [](Lines& l, const std::string& t) { l.list("%s", t.substr(0, 253).c_str()); },
         std::string(253, 'x') + "\n\r"},
        {"listing line of 254 characters",
         [](Lines& l, const std::string& t) { l.list("%s", t.substr(0, 254).c_str()); }, std::string(254, 'x') + "\n"},
        {"nothing", [](Lines& l, const std::string&) { l.listText("%s", ""); }, ""},
    };
    for (const Case& c : cases) {
        Lines lines;
        c.add(lines, longText);
        EXPECT_EQ(lines.all(), c.want) << c.name;
        EXPECT_EQ(lines.empty(), c.want.empty()) << c.name;
    }
}

TEST(Lines, KeepTheirOrderAndTheirChannels) {
    Lines lines;
    lines.say("a");
    lines.list("b");
    lines.list("c");
    Lines more;
    more.say("d");
    lines.append(more);
    std::vector<std::pair<Channel, std::string>> sent;
    lines.forEach([&sent](Channel channel, std::string_view text) { sent.emplace_back(channel, std::string(text)); });
    // Neighbouring pieces of the same channel arrive as one, so b and c come in a single call; the
    // window text between keeps a and d apart.
    const std::vector<std::pair<Channel, std::string>> want{
        {Channel::Window, "a\n\r"}, {Channel::Listing, "b\n\rc\n\r"}, {Channel::Window, "d\n\r"}};
    EXPECT_EQ(sent, want);
    EXPECT_EQ(lines.text(Channel::Window), "a\n\rd\n\r");
}

}  // namespace
}  // namespace usrdef::text
