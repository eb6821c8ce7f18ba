#include "library/search/strip_markdown.hpp"

#include <gtest/gtest.h>

#include <random>

#include "library/search/fold.hpp"
#include "support/fold_paths.hpp"
#include "text/unicode.hpp"

namespace quorvale::library::search {
namespace {

TEST(StripMarkdown, TakesOutBlockAndInlineMarkup) {
    struct Row {
        std::string_view markdown;
        std::string_view plain;
    };
    const Row rows[] = {
        {"# Transcript\n\nHello there", "Hello there"},
        {"  # Transcript  \nHello", "Hello"},
        {"Intro\n# Transcript", "Intro\nTranscript"},  // only a first line is the heading
        {"## Title\n\n\n   Body  ", "Title\nBody"},
        {"#NoSpace", "NoSpace"},
        {"> - [ ] open task\n* [x] done\n+ [X] also", "open task\ndone\nalso"},
        {">> nested\n- - twice", "nested\ntwice"},
        {"1. one\n12. twelve\n123. many\n1234. too many", "one\ntwelve\nmany\n1234. too many"},
        {"a1. no\n. no\n1.no", "a1. no\n. no\n1.no"},
        {"- 2. list in list", "list in list"},
        {"see [the label](http://x.test/a) now", "see the label now"},
        {"![shot-01m00s.png](shot-01m00s.png) after", "after"},
        {"![alt only] kept", "![alt only] kept"},
        {"**bold** and `code` and *em*", "bold and code and em"},
        {"__init__ a_b ___x", "init a_b _x"},
        {"[open bracket and ](no close", "[open bracket and ](no close"},
        {"- ", "-"},  // trimmed first, so no marker is left to take off
        {"\r\n\r\n", ""},
        {"line\r\nnext\r\n", "line\nnext"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(strip_markdown(row.markdown), row.plain) << row.markdown;
    }
}

TEST(StripMarkdown, InlineMarksAreFoundAtEveryPositionOfALongLine) {
    // Plain text long enough to be scanned eight bytes at a time, the marks starting at each offset, with
    // look-alike bytes ("#", "&", "\\", "^") and letters that are not ASCII between them.
    for (std::size_t offset = 0; offset < 17; ++offset) {
        const std::string before(offset, 'a');
        const std::string after(17 - offset, 'y');
        const std::string markdown =
            before +
            "x#&\\^ caf\u00E9 **b** `c` __d__ [e](f) ![g](h) _z_ \u042E \u00EB**w** \u00FF`q` \u042E_\u00E9" +
            after + "*";
        EXPECT_EQ(strip_markdown(markdown),
                  before + "x#&\\^ caf\u00E9 b c d e  _z_ \u042E \u00EBw \u00FFq \u042E_\u00E9" + after)
            << markdown;
    }
}

TEST(StripMarkdown, ALineOfManyBracketsTakesLinearTime) {
    // Each "[" looks for a later "](": rescanning the line for each one would take hours here.
    std::string line(1 << 20, '[');
    line += "](x";
    EXPECT_EQ(strip_markdown(line), line);
}

TEST(MarkdownLinkLen, LabelTargetAndClosingParenthesis) {
    struct Row {
        std::string_view text;
        std::optional<std::size_t> length;
    };
    const Row rows[] = {
        {"[a](b)", 6},
        {"[a](b)) tail", 6},
        {"[a [b]](c)", 10},
        {"[](c)", 5},
        {"[a](", std::nullopt},
        {"[a]", std::nullopt},
        {"[a\nb](c)", std::nullopt},
        {"[a](b\n)", 7},  // only the label must stay on one line
        {"x[a](b)", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(markdown_link_len(row.text), row.length) << row.text;
    }
}

// The fold without the stripped text in between: the same fold, and a document refused exactly when some
// byte of it is not well-formed UTF-8, also where that byte is in a part the stripping leaves out.
void expect_folds_as_stripped(std::string_view markdown) {
    std::string folded = "left over";
    const bool well_formed = fold_markdown_into(markdown, folded);
    ASSERT_EQ(well_formed, text::is_valid_utf8(markdown)) << markdown;
    if (well_formed) {
        ASSERT_EQ(folded, fold_text(strip_markdown(markdown))) << markdown;
    }
}

class FoldMarkdown : public testing::BothFoldPaths {};
INSTANTIATE_TEST_SUITE_P(, FoldMarkdown, ::testing::Bool(), testing::fold_path_name);

TEST_P(FoldMarkdown, FoldsTheStrippedTextAndRefusesAnyIllFormedByte) {
    const std::string_view documents[] = {
        "# Transcript\n\nHello **W\u00D6rld**",
        "  # Transcript  \n  - [ ] caf\u00E9  \n\n\n> quote",
        "see [the \u00E9 label](http://x.test/\u00E9) and ![shot](\u00E9.png) after",
        "line\r\nnext\r\n",
        "a\u00A0\n\u00A0b \u3000\n\u2028x",  // white space that is not ASCII at the lines' ends
        "x\u00AD\n\u00ADy \u00AD",           // a character whose fold is empty at the lines' ends
        "e*\u0301 __\u00C5__ `\u042E`",
        "",
        "\n\n \n",
        "- \n#\n__\n[](",
        "caf\xC3*\xA9",  // well-formed once the mark between is gone, but not as written
        "[a](x\xFFy) text",
        "![a](\xC3) b",
        "text\xC3\nmore",
        "# Transcript\xE2\x80",
        "**\xC0\x80**",
        "ok \xED\xA0\x80 surrogate",
        "  \xF4\x90\x80\x80",
        "tail \xE2\x80",
        "[label \x80](target)",
    };
    for (const std::string_view document : documents) {
        expect_folds_as_stripped(document);
    }
}

TEST_P(FoldMarkdown, RandomDocumentsFoldAsTheirStrippedText) {
    const std::string_view pieces[] = {"# ",
                                       "## Heading ",
                                       "\n",
                                       "\r\n",
                                       "> ",
                                       "- ",
                                       "1. ",
                                       "[ ] ",
                                       "[x] ",
                                       "**",
                                       "*",
                                       "`",
                                       "__",
                                       "_",
                                       "[label](t)",
                                       "![i](p)",
                                       "[",
                                       "](",
                                       ")",
                                       "!",
                                       " ",
                                       "  ",
                                       "\t",
                                       "word ",
                                       "WORD",
                                       "\u00E9",
                                       "\u00DF",
                                       "\u042E",
                                       "\u00A0",
                                       "\u00AD",
                                       "\u0301",
                                       "\u2014",
                                       "\u4E2D",
                                       "\u3000",
                                       "\xC3",
                                       "\xA9",
                                       "\xFF",
                                       "\xE2\x80",
                                       "\xF0\x9F\x98\x80",
                                       "# Transcript\n",
                                       "Speaker 1: "};
    for (unsigned seed = 0; seed < 2000; ++seed) {
        std::mt19937 random(seed);
        std::string document;
        const int count = static_cast<int>(random() % 60);
        for (int index = 0; index < count; ++index) {
            const std::string_view piece = pieces[random() % std::size(pieces)];
            // Most documents well-formed: the bytes of broken sequences only now and then.
            if (static_cast<unsigned char>(piece.front()) >= 0x80 && !text::is_valid_utf8(piece) &&
                random() % 8 != 0) {
                continue;
            }
            document += piece;
        }
        expect_folds_as_stripped(document);
    }
}

}  // namespace
}  // namespace quorvale::library::search
