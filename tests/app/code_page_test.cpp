// A change file put into the code page: converted when it is UTF-8, the lines with a character
// the code page lacks left out and numbered.
#include "app/code_page.h"

#include <gtest/gtest.h>

namespace usrdef::app {
namespace {

TEST(ChangeFileInCodePageTest, Cases) {
    const struct {
        const char* name;
        std::string content;
        std::string want;
        std::vector<unsigned long> lacking;
    } cases[] = {
        {"ASCII as it is", "P,LASER,JET\nS,A.PRS,B.PRS", "P,LASER,JET\nS,A.PRS,B.PRS", {}},
        {"UTF-8 converted", "P,B\u00dcRO,B\u00dcRO 2\n", "P,B\x9aRO,B\x9aRO 2\n", {}},
        {"code-page bytes as they are", "P,B\x9aRO,B\x9aRO 2\n", "P,B\x9aRO,B\x9aRO 2\n", {}},
        {"a lacking character leaves its line out",
         "P,B\u00dcRO,X\nP,EURO \u20ac,Y\r\nQ,Q1,\u00c7\n\nS,\u20ac\n",
         "P,B\x9aRO,X\nQ,Q1,\x80\n\n",
         {2, 5}},
        {"the last line without a line feed", "P,A,B\nP,\u20ac", "P,A,B\n", {2}},
        // A UTF-8 byte-order mark opens the file; only there is it dropped.
        {"a byte-order mark before ASCII", "\xef\xbb\xbfP,A,B\n", "P,A,B\n", {}},
        {"a byte-order mark before UTF-8", "\xef\xbb\xbfP,B\u00dcRO,X\nP,\u20ac\n", "P,B\x9aRO,X\n", {2}},
        {"a byte-order mark before code-page bytes", "\xef\xbb\xbfP,B\x9aRO,X\n", "P,B\x9aRO,X\n", {}},
        {"only a byte-order mark", "\xef\xbb\xbf", "", {}},
        {"a byte-order mark on a later line", "P,A,B\n\xef\xbb\xbfP,C,D\n", "P,A,B\n", {2}},
        {"a second byte-order mark", "\xef\xbb\xbf\xef\xbb\xbfP,A,B\n", "", {1}},
    };
    for (const auto& c : cases) {
        const ChangeFileText got = ChangeFileInCodePage(c.content, platform::CodePage::Cp850);
        EXPECT_EQ(got.text, c.want) << c.name;
        EXPECT_EQ(got.lackingLines, c.lacking) << c.name;
    }
}

}  // namespace
}  // namespace usrdef::app
