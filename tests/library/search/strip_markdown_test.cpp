#include "library/search/strip_markdown.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorvale::library::search
