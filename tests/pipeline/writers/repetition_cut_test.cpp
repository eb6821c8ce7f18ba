/*
 * Checks how a text that ends in the same lines over and over is cut back to one copy. Lines count
 * as copies when they differ just in numbers, spacing or blank lines between them. The search
 * answers with the byte offset where the second copy starts, or nothing, and the last function
 * cuts the text there and appends a note.
 */
#include "pipeline/writers/repetition_cut.hpp"

#include <gtest/gtest.h>

#include "pipeline/writers/local_chat.hpp"

namespace quorvale::pipeline {
namespace {

std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int index = 0; index < times; ++index) {
        out += text;
    }
    return out;
}

TEST(RepetitionLineKey, KeepsWordsAndFoldsNumbers) {
    EXPECT_EQ(repetition_line_key("  1. Item   42 done\t\n"), "#. Item # done");
    EXPECT_EQ(repetition_line_key("a1b22c333"), "a#b#c#");
    // A digit run that follows a literal # adds no second mark, so "#1" and "#" get the same key,
    // while the two marks of "##2" both stay.
    EXPECT_EQ(repetition_line_key("#1 and ##2"), "# and ##");
    EXPECT_EQ(repetition_line_key("12 34"), "# #");
    EXPECT_EQ(repetition_line_key("\u00a0\u2003"), "");
    EXPECT_EQ(repetition_line_key("x\u2003\u2003y"), "x y");
}

TEST(FindRepetitionCut, FindsTheSecondCopyOfARepeatedTail) {
    const std::string intro = "# Notes\n\nSome real content here.\n";
    const std::string line = "- The team agreed to meet again.\n";
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::size_t> cut;
    };
    // The last line is left out even when a line feed ends it, as it may be unfinished. Four
    // copies thus count as three, too few for a single line, and five count as four, which is
    // enough. A block of two lines needs three copies. Intro and line are 33 bytes each, so the
    // first cut is at 66.
    const Case cases[] = {
        {"five copies and a broken sixth", intro + repeat(line, 5) + "- The team agr",
         intro.size() + line.size()},
        {"four copies ending in a line feed: the last one does not count", intro + repeat(line, 4),
         std::nullopt},
        {"five copies ending in a line feed", intro + repeat(line, 5), intro.size() + line.size()},
        {"a counting list repeats", intro + "1. Step one\n2. Step one\n3. Step one\n4. Step one\n5. Step",
         intro.size() + 12},
        {"a short line of three characters does not count", intro + repeat("abc\n", 6) + "ab", std::nullopt},
        {"a block of two lines, one of them long enough, three times",
         intro + repeat("ab\nlonger line\n", 3) + "ab\n", intro.size() + 15},
        {"a block of two short lines does not count", intro + repeat("ab\ncd\n", 4) + "x", std::nullopt},
        {"blank lines are left out of the comparison", intro + repeat("Same line again\n\n", 5) + "S",
         intro.size() + 17},
        {"no repetition", intro + "one line\nanother line\nthird line\nfourth line\nfifth", std::nullopt},
        {"empty", "", std::nullopt},
        {"copies that differ only in spacing",
         intro + "Same  line\n Same line\nSame line \nSame\tline\nSame line\nx", intro.size() + 11},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(find_repetition_cut(test.text), test.cut) << test.name;
    }
}

TEST(FindRepetitionCut, TheShortestRepeatingBlockIsTried) {
    // Single lines repeat four times; the whole text is also a repetition of a two-line block.
    const std::string text = repeat("Repeated words here\n", 8) + "Rep";
    // A one-line block puts the second copy at byte 20; taking the two-line block first would give
    // 40 and keep a needless copy.
    EXPECT_EQ(find_repetition_cut(text), 20u);
}

TEST(DocumentAfterRepetition, KeepsTheFirstCopyAndAddsTheNote) {
    EXPECT_EQ(repetition_note.size(), 162u);
    const std::string intro = "# Notes\n\n";
    const std::string line = "- Repeat this item.\n";
    // The cut is at 29, 9 bytes of intro plus one line of 20, and the line feed before it is
    // trimmed ahead of the note.
    EXPECT_EQ(document_after_repetition(intro + repeat(line, 5) + "- Rep"),
              intro + "- Repeat this item." + std::string(repetition_note));
    // The note is added even when nothing repeats, after trimming the trailing space and line
    // feeds.
    EXPECT_EQ(document_after_repetition("No repetition at all \n\n"),
              "No repetition at all" + std::string(repetition_note));
}

}  // namespace
}  // namespace quorvale::pipeline
