/*
 * Checks that the tail of a text is cut between code points.
 */
#include "text/code_point_tail.hpp"

#include <gtest/gtest.h>

namespace quorvale::text {
namespace {

TEST(LastCodePoints, CountsScalarValuesNotBytes) {
    EXPECT_EQ(last_code_points("", 200), "");
    EXPECT_EQ(last_code_points("short", 200), "short");
    EXPECT_EQ(last_code_points("abcdef", 3), "def");
    // The last two characters take 2 + 4 bytes, so only x goes.
    EXPECT_EQ(last_code_points("x\xC3\xA9\xF0\x9F\x8E\xA4", 2), "\xC3\xA9\xF0\x9F\x8E\xA4");
    const std::string long_text = std::string(150, 'a') + std::string(100, 'b');
    // Of 250 letters, the first 50 are dropped.
    EXPECT_EQ(last_code_points(long_text, 200), std::string(100, 'a') + std::string(100, 'b'));
}

}  // namespace
}  // namespace quorvale::text
