// Terminfo padding taken out of capabilities before they reach the terminal.
#include "platform/posix/padding.h"

#include <gtest/gtest.h>

namespace usrdef::platform::posix {
namespace {

TEST(PaddingTest, RemovesWellFormedPaddingOnly) {
    struct Case {
        const char* capability;
        const char* sent;
    };
    const Case cases[] = {
        {"", ""},
        {"\x1b[H\x1b[2J", "\x1b[H\x1b[2J"},
        // vt100's clear, el and cup (after tparm)
        {"\x1b[H\x1b[J$<50>", "\x1b[H\x1b[J"},
        {"\x1b[K$<3>", "\x1b[K"},
        {"\x1b[4;1H$<5>", "\x1b[4;1H"},
        // proportional, mandatory, tenths, padding in the middle and several of them
        {"\x1b[L$<2*>", "\x1b[L"},
        {"\x1b[M$<5/>", "\x1b[M"},
        {"$<1.5*/>\x1b[P", "\x1b[P"},
        {"$<.5>x", "x"},
        {"a$<2>b$<3>c", "abc"},
        // a "$" that starts no padding is sent as it is
        {"$", "$"},
        {"$<", "$<"},
        {"$<>", "$<>"},
        {"$<x>", "$<x>"},
        {"$<5", "$<5"},
        {"$<5x>", "$<5x>"},
        {"$5>", "$5>"},
        {"$$<5>", "$"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WithoutPadding(c.capability), c.sent) << c.capability;
    }
}

}  // namespace
}  // namespace usrdef::platform::posix
