// DOS names.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>

namespace usrdef::platform {
namespace {

// One to eight bytes, then optionally a dot and one to three more. Lower case and bytes from 0x80
// up are accepted; a dot with nothing after it is not.
TEST(DosNameTest, PlainNames) {
    const struct {
        std::string name;
        bool want;
    } cases[] = {
        {"A", true},
        {"ABCDEFGH", true},
        {"WPUS.SET", true},
        {"ABCDEFGH.SET", true},
        {"wp{}-_~.set", true},
        {"A.B", true},
        {"\x80\xe9\xff.SET", true},
        {"", false},
        {".SET", false},
        {"ABCDEFGHI.SET", false},
        {"A.SETS", false},
        {"A.", false},
        {"A.B.C", false},
        {"A..B", false},
        {"USRDEF.DAT.x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isPlainDosName(c.name), c.want) << c.name;
    }
}

TEST(DosNameTest, ForbiddenBytesInBaseOrExtension) {
    // The NUL is added as a char, since a string built from a literal ends at the first NUL.
    const std::string forbidden = std::string(" \"*+,/:;<=>?[\\]|\x01\x1f\x7f") + '\0';
    for (const char c : forbidden) {
        // Both names keep within the length limits, so only the byte itself can refuse them.
        EXPECT_FALSE(isPlainDosName(std::string("A") + c + "B.SET")) << int(c);
        EXPECT_FALSE(isPlainDosName(std::string("AB.S") + c + "T")) << int(c);
    }
}

}  // namespace
}  // namespace usrdef::platform
