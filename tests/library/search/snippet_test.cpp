/*
 * Checks how a search hit is shown: build_snippet cuts a window around the first match and splits
 * it into marked and unmarked parts, and normalize_snippet_space reduces runs of white space to
 * single spaces. Several texts go through build_snippet both with and without a ready folded text,
 * and the two results must agree.
 */
#include "library/search/snippet.hpp"

#include <gtest/gtest.h>

#include "library/search/fold.hpp"

namespace quorvale::library::search {
namespace {

using Parts = std::vector<records::SnippetPart>;

// With the default word the length is 5 * count - 1, so words(3) has 14 characters and no space at
// its end. A count of zero or less gives an empty string.
std::string words(int count, std::string_view word = "word") {
    std::string text;
    for (int index = 0; index < count; ++index) {
        if (index > 0) {
            text.push_back(' ');
        }
        text.append(word);
    }
    return text;
}

TEST(BuildSnippet, WindowCutsAndMarkedHits) {
    // 20 "word"s are 99 characters; the match then stands 100 characters in.
    const std::string before = words(20) + " ";
    const std::string after = " " + words(60);
    struct Row {
        std::string name;
        std::string text;
        std::vector<std::string> terms;
        Parts parts;
    };
    // In the last row the match is at 100 and the window runs from 40 to 260. Position 40 begins a
    // word, so the start moves past the next space to 45, leaving 11 words. From 106, where
    // "target" ends, 154 characters remain: thirty " word" groups and a partial one that is
    // dropped.
    const Row rows[] = {
        {"short text, no cut",
         "The Caf\u00E9 opens",
         {"cafe"},
         {{"The ", false}, {"Caf\u00E9", true}, {" opens", false}}},
        {"no match shows the start", "Nothing  to\n see", {"absent"}, {{"Nothing to see", false}}},
        {"empty text", "", {"x"}, {}},
        {"match at the very start",
         "cafe au lait",
         {"cafe", "lait"},
         {{"cafe", true}, {" au ", false}, {"lait", true}}},
        {"overlapping terms merge", "abcdef", {"abcd", "cde"}, {{"abcde", true}, {"f", false}}},
        {"phrase across a line break",
         "say guten\n\nMorgen now",
         {"guten morgen"},
         {{"say ", false}, {"guten Morgen", true}, {" now", false}}},
        {"cut at both ends",
         before + "target" + after,
         {"target"},
         {{"\u2026" + words(11) + " ", false}, {"target", true}, {" " + words(30) + "\u2026", false}}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(build_snippet(row.text, row.terms), row.parts) << row.name;
        EXPECT_EQ(build_snippet(row.text, fold_text(row.text), row.terms), row.parts)
            << row.name << ", folded";
    }
}

TEST(BuildSnippet, WindowStartsAfterAWholeNoBreakSpace) {
    // 60 characters back from the match lands inside "abc"; the first white space after it is U+00A0.
    const std::string text = std::string(50, 'x') + " abc\u00A0" + std::string(56, 'y') + " hit";
    // U+00A0 takes two bytes in UTF-8, so stepping over just one would leave a stray 0xA0 before
    // the first y. The text ends with the match, hence no third part and no closing ellipsis.
    const Parts parts = build_snippet(text, {"hit"});
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].text, "\u2026" + std::string(56, 'y') + " ");
    EXPECT_EQ(parts[1].text, "hit");
}

TEST(BuildSnippet, WindowWithoutWhiteSpaceIsCutMidWord) {
    // With no white space to move to, the cuts stay at 100 - 60 = 40 and 100 + 160 = 260, which
    // leaves 60 a's and 260 - 103 = 157 b's.
    const std::string text = std::string(100, 'a') + "hit" + std::string(200, 'b');
    const Parts parts = build_snippet(text, {"hit"});
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].text, "\u2026" + std::string(60, 'a'));
    EXPECT_EQ(parts[2].text, std::string(157, 'b') + "\u2026");
}

TEST(BuildSnippet, TheFirstMatchOfALongTextIsTheEarliestOfAnyTerm) {
    // Long texts are searched a growing piece at a time from their start. Each row: where the first match
    // begins, shown by the 60 characters cut before it.
    struct Row {
        std::string name;
        std::string text;
        std::vector<std::string> terms;
        std::string before;
        std::string hit;
    };
    // After 4088 bytes, "ngte" ends at 4094 but "longtermword" at 4100, and "defghij" runs from
    // 4091 to 4098, so both longer terms lie across byte 4096.
    const std::string filler(4088, 'x');
    const Row rows[] = {
        {"a longer term that runs past the first piece starts before a shorter one inside it",
         filler + "longtermword" + std::string(200, 'y'),
         {"ngte", "longtermword"},
         std::string(60, 'x'),
         "longtermword"},
        {"past the first pieces",
         std::string(40000, 'x') + "\u00C9t\u00E9 " + words(40),
         {"ete"},
         std::string(60, 'x'),
         "\u00C9t\u00E9"},
        {"a term cut by the end of a piece",
         filler + "abcdefghij" + words(40),
         {"defghij"},
         std::string(57, 'x') + "abc",
         "defghij"},
    };
    for (const Row& row : rows) {
        const Parts parts = build_snippet(row.text, row.terms);
        ASSERT_GE(parts.size(), 2u) << row.name;
        EXPECT_EQ(parts[0].text, "\u2026" + row.before) << row.name;
        EXPECT_EQ(parts[1], (records::SnippetPart{row.hit, true})) << row.name;
        // With the folded text at hand, the match is found in it and the snippet is the same.
        EXPECT_EQ(build_snippet(row.text, fold_text(row.text), row.terms), parts) << row.name;
    }
}

TEST(NormalizeSnippetSpace, WordsAndEdgeSpaces) {
    struct Row {
        std::string_view text;
        std::string_view normal;
    };
    // White space at an edge shrinks to one space but is not trimmed, since neighbouring snippet
    // parts need it to join up.
    const Row rows[] = {
        {"a  b", "a b"}, {" a\n\tb ", " a b "},        {"\u00A0a", " a"}, {"   ", " "}, {"\n", " "}, {"", ""},
        {"ab", "ab"},    {"a \u2003 b\u3000", "a b "},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(normalize_snippet_space(row.text), row.normal) << row.text;
    }
}

}  // namespace
}  // namespace quorvale::library::search
