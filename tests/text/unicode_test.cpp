#include "text/unicode.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <random>

namespace quorvale::text {
namespace {

TEST(Utf8, ValidityFollowsTheStrictRules) {
    struct Row {
        std::string_view bytes;
        bool valid;
    };
    const Row rows[] = {
        {"", true},
        {"plain", true},
        {"\xC3\xA9", true},           // é
        {"\xF0\x9F\x8E\xA4", true},   // U+1F3A4
        {"\xEF\xBB\xBF{}", true},     // a byte-order mark is valid text
        {"\xC3", false},              // cut short
        {"\xC0\xAF", false},          // overlong '/'
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xFF", false},
        {"a\x80", false},  // a stray continuation byte
    };
    for (const Row& row : rows) {
        EXPECT_EQ(is_valid_utf8(row.bytes), row.valid) << testing::PrintToString(std::string(row.bytes));
    }
}

TEST(Utf8, LongTextIsCheckedAtEveryPosition) {
    // ASCII around each sequence, long enough to be read eight bytes at a time, the sequence at each offset.
    struct Row {
        std::string_view sequence;
        bool valid;
    };
    const Row rows[] = {{"\xC3\xA9", true}, {"\xE2\x80\x9C", true}, {"\xF0\x9F\x8E\xA4", true},
                        {"\xC3", false},    {"\xC0\xAF", false},    {"\xED\xA0\x80", false},
                        {"\x80", false},    {"\xFF", false},        {"\xE2\x80", false}};
    for (const Row& row : rows) {
        for (std::size_t offset = 0; offset < 20; ++offset) {
            const std::string text =
                std::string(offset, 'a') + std::string(row.sequence) + std::string(20 - offset, 'b');
            EXPECT_EQ(is_valid_utf8(text), row.valid) << testing::PrintToString(text);
            EXPECT_EQ(is_valid_utf8(text + "\xC3\xA9" + text), row.valid) << testing::PrintToString(text);
        }
    }
}

// Valid exactly when decoding step by step and encoding again gives the same bytes: a broken part becomes
// U+FFFD, which it was not.
bool valid_by_decoding(std::string_view text) {
    std::string again;
    for (std::size_t offset = 0; offset < text.size();) {
        append_utf8(again, next_code_point(text, offset));
    }
    return again == text;
}

TEST(Utf8, DenseTwoByteLettersAndBrokenBytesAgreeWithDecodingAtEveryAlignment) {
    // Mostly ASCII and two-byte letters, as European text is, with some longer and some broken pieces.
    const std::string_view pieces[] = {"a",
                                       " ",
                                       "\xC3\xA9",
                                       "\xC5\x82",
                                       "\xD0\x96",
                                       "\xC2\x80",
                                       "\xDF\xBF",
                                       "\xC0\x80",
                                       "\xC1\xBF",
                                       "\xC3",
                                       "\x80",
                                       "\xBF",
                                       "\xE2\x80\x9C",
                                       "\xF0\x9F\x8E\xA4",
                                       "\xED\xA0\x80",
                                       "\xE0\x80\xAF",
                                       "\xFF",
                                       "\xF4\x90\x80\x80"};
    std::mt19937 random(3);
    std::uniform_int_distribution<std::size_t> common(0, 6);
    std::uniform_int_distribution<std::size_t> any(0, std::size(pieces) - 1);
    std::size_t broken = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const int length = 1 + round % 40;
        for (int piece = 0; piece < length; ++piece) {
            text += pieces[random() % 50 == 0 ? any(random) : common(random)];
        }
        const bool valid = valid_by_decoding(text);
        broken += valid ? 0 : 1;
        ASSERT_EQ(is_valid_utf8(text), valid) << testing::PrintToString(text);
    }
    // Both kinds came up often.
    EXPECT_GT(broken, 400u);
    EXPECT_LT(broken, 3600u);
}

TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim(" \t\n a b \r\n"), "a b");
    EXPECT_EQ(trim("\u00A0\u2003word\u3000"), "word");  // no-break, em and ideographic spaces
    EXPECT_EQ(trim("\u200Bword"), "\u200Bword");        // zero-width space is not White_Space
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim_end("x \n"), "x");
    EXPECT_EQ(trim_start(" \nx "), "x ");
    EXPECT_EQ(trim("\xFF "), "\xFF");  // a broken byte is kept, not trimmed
}

// ASCII is answered without ICU: it must answer as ICU's White_Space does, for every ASCII character and
// for the characters just past it.
TEST(WhiteSpace, AsciiAnswersAsIcuDoes) {
    for (char32_t c = 0; c < 0x100; ++c) {
        EXPECT_EQ(is_white_space(c), u_isUWhiteSpace(static_cast<UChar32>(c)) != 0) << static_cast<int>(c);
    }
}

TEST(Utf8, EncodesAndDecodesScalarValues) {
    std::string out;
    for (const char32_t value : {U'a', U'\u00E9', U'\u20AC', U'\U0001F3A4'}) {
        append_utf8(out, value);
    }
    std::size_t offset = 0;
    EXPECT_EQ(next_code_point(out, offset), U'a');
    EXPECT_EQ(next_code_point(out, offset), U'\u00E9');
    EXPECT_EQ(next_code_point(out, offset), U'\u20AC');
    EXPECT_EQ(next_code_point(out, offset), U'\U0001F3A4');
    EXPECT_EQ(offset, out.size());
}

TEST(Utf8, DecodingStepsOverOneBadByteAtATime) {
    const std::string_view text = "\xE2\x82x\xC0\xAF";  // a cut-off sequence, then an overlong one
    std::size_t offset = 0;
    EXPECT_EQ(next_code_point(text, offset), U'\uFFFD');
    EXPECT_EQ(offset, 1u);
    EXPECT_EQ(next_code_point(text, offset), U'\uFFFD');
    EXPECT_EQ(next_code_point(text, offset), U'x');
    EXPECT_EQ(next_code_point(text, offset), U'\uFFFD');
    EXPECT_EQ(next_code_point(text, offset), U'\uFFFD');
    EXPECT_EQ(offset, text.size());
}

struct Utf8Case {
    std::string_view bytes;
    std::string_view lossy;
    friend std::ostream& operator<<(std::ostream& out, const Utf8Case& c) {
        for (const char byte : c.bytes) {
            out << fmt::format("{:02x}", static_cast<unsigned char>(byte));
        }
        return out;
    }
};

class Utf8Lossy : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Lossy, ReplacesEachIllFormedPartOnce) {
    EXPECT_EQ(utf8_lossy(GetParam().bytes), GetParam().lossy);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Lossy,
    ::testing::Values(Utf8Case{"plain", "plain"}, Utf8Case{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                      Utf8Case{"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
                      Utf8Case{"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
                      Utf8Case{"\xF4\x90\x80\x80",
                               "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
                      Utf8Case{"a\xF0\x9F\x98"
                               "b",
                               "a\xEF\xBF\xBD"
                               "b"},  // one cut-off sequence
                      Utf8Case{"\xE2\x82", "\xEF\xBF\xBD"}));

}  // namespace
}  // namespace quorvale::text
