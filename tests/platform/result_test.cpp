// The result a call gives back: its value, or the error number of why there is none.
#include "platform/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <memory>

namespace usrdef::platform {
namespace {

// A failure equals no value, not even the one a value-initialized value would be: a check
// that a read found 0 bytes, or a file of size 0, does not pass where the call failed.
TEST(Result, AFailureHoldsItsErrorNumberAndEqualsNoValue) {
    const Result<std::size_t> failed = Failure{EIO};
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error(), EIO);
    EXPECT_FALSE(failed == 0u);
    EXPECT_EQ(failed.value_or(7u), 7u);

    const Result<std::size_t> nothingRead = std::size_t{0};
    EXPECT_TRUE(nothingRead);
    EXPECT_EQ(nothingRead.error(), 0);
    EXPECT_TRUE(nothingRead == 0u);

    const Status done;
    EXPECT_TRUE(done);
    EXPECT_EQ(done.error(), 0);
    const Status ownReason = Failure{};
    EXPECT_FALSE(ownReason);
    EXPECT_EQ(ownReason.error(), 0) << "a failure of the program's own has no error number";
}

// A file opened is handed over to the caller: a result of a base pointer takes a derived one,
// and gives it up whole.
TEST(Result, HandsOverAValueItOwns) {
    struct Base {
        virtual ~Base() = default;
    };
    struct Derived : Base {};
    Result<std::unique_ptr<Base>> made = std::make_unique<Derived>();
    ASSERT_TRUE(made);
    const std::unique_ptr<Base> taken = std::move(*made);
    EXPECT_NE(dynamic_cast<Derived*>(taken.get()), nullptr);
    Result<std::unique_ptr<Base>> none = Failure{ENOENT};
    EXPECT_EQ(std::move(none).value_or(nullptr), nullptr);
}

}  // namespace
}  // namespace usrdef::platform
