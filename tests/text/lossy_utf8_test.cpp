/*
 * Checks the decoding of broken UTF-8 against a table of byte strings, then the cutting of a text
 * to its last code points.
 */
#include "text/lossy_utf8.hpp"

#include <gtest/gtest.h>

namespace quorvale::text {
namespace {

TEST(DecodeUtf8Lossy, ReplacesEachMaximalBadSubsequenceOnce) {
    struct Row {
        std::string_view bytes;
        std::string_view expected;
    };
    // The count of replacements depends on how far a sequence could still have been valid. F0 9F
    // 8E lacks only its last byte, so it gives one. After ED only 80 to 9F may follow, so in ED A0
    // 80 each byte stands alone and gives one.
    const Row rows[] = {
        {"", ""},
        {"plain \xC3\xA9", "plain \xC3\xA9"},
        {"\xF0\x9F\x8E\xA4", "\xF0\x9F\x8E\xA4"},
        {"a\xE2\x82", "a\xEF\xBF\xBD"},  // a three-byte sequence cut short: one replacement
        {"\xE2\x82x", "\xEF\xBF\xBDx"},
        {"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // stray continuation bytes: one each
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong lead is never valid
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF0\x9F\x8E", "\xEF\xBF\xBD"},
    };
    for (const Row& row : rows) {
        // A failure prints the row's input, which tells the rows apart.
        EXPECT_EQ(decode_utf8_lossy(row.bytes), row.expected)
            << ::testing::PrintToString(std::string(row.bytes));
    }
}

TEST(LastCodePoints, CountsScalarValuesNotBytes) {
    EXPECT_EQ(last_code_points("", 200), "");
    EXPECT_EQ(last_code_points("short", 200), "short");
    EXPECT_EQ(last_code_points("abcdef", 3), "def");
    EXPECT_EQ(last_code_points("x\xC3\xA9\xF0\x9F\x8E\xA4", 2), "\xC3\xA9\xF0\x9F\x8E\xA4");
    const std::string long_text = std::string(150, 'a') + std::string(100, 'b');
    EXPECT_EQ(last_code_points(long_text, 200), std::string(100, 'a') + std::string(100, 'b'));
}

}  // namespace
}  // namespace quorvale::text
