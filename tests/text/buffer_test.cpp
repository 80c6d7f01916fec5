/*
 * Takes one Buffer through growth, truncation, copying, moving and reuse, with each step starting
 * from the contents the previous ones left. A std::string built alongside serves as the reference
 * while it grows.
 */
#include "text/buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace usrdef::text {
namespace {

TEST(Buffer, KeepsItsBytesAsItGrowsAndIsCopiedOrMoved) {
    Buffer buffer;
    EXPECT_TRUE(buffer.empty());
    std::string want;
    for (int i = 0; i < 5000; ++i) {  // grows many times over
        const std::string piece = std::to_string(i) + ",";
        if (i % 2 == 0) {
            buffer.append(piece);
        } else {
            // Odd numbers go through extend, which returns where the new characters belong; the
            // caller must fill all piece.size() of them.
            char* at = buffer.extend(piece.size());
            std::copy(piece.begin(), piece.end(), at);
        }
        want += piece;
    }
    EXPECT_EQ(buffer.view(), want);

    buffer.truncate(3);
    buffer.truncate(10);  // never longer
    EXPECT_EQ(buffer.view(), "0,1");
    buffer.append("!");

    Buffer copy = buffer;
    // Changing the copy shows that the two share no storage.
    copy.append("?");
    EXPECT_EQ(buffer.view(), "0,1!");
    EXPECT_EQ(copy.view(), "0,1!?");
    copy = buffer;
    EXPECT_EQ(copy.view(), "0,1!");

    Buffer moved = std::move(copy);
    EXPECT_EQ(moved.view(), "0,1!");
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from buffer is empty
    copy.append("again");
    EXPECT_EQ(copy.view(), "again");

    moved.clear();
    EXPECT_TRUE(moved.empty());
    moved.reserve(100);
    EXPECT_TRUE(moved.empty());
}

}  // namespace
}  // namespace usrdef::text
