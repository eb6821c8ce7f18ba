/*
 * Checks the step that rewrites a recording's Markdown so that its screenshot links match the
 * screenshots being shared, and the scan that collects screenshot names from such text. A
 * predicate decides per file name: a link to a shared shot is pointed at the bare file name, and a
 * link to another shot is cut. Text holding no such link must come back unchanged.
 */
#include "library/share/share_markdown.hpp"

#include <gtest/gtest.h>

namespace quorvale::library::share {
namespace {

// Only the first screenshot of the recording is shared.
bool first_only(std::string_view file) { return file == "shot-00m01s.png"; }

// A link counts as a screenshot by its alt text, not its target: "photo" pointing at a shot file
// stays, while a shot name pointing at "a" or "x" is rewritten or cut. Blank runs are squeezed
// across the whole text once a line is removed, even far from that line.
TEST(ShareMarkdown, ScreenshotLinksFollowTheSharedScreenshots) {
    struct Row {
        std::string name;
        std::string markdown;
        std::string shared;
    };
    const Row rows[] = {
        {"bare line of a shared shot", "a\n  shot-00m01s.png \nb\n", "a\n![shot-00m01s.png](shot-00m01s.png)\nb\n"},
        {"bare line of an unshared shot", "a\n\n shot-00m02s.png \n\nb\n", "a\n\nb\n"},
        {"angle-bracket target with spaces",
         "see ![shot-00m01s.png](</home/me/My Notes/shot-00m01s.png>) here\n",
         "see ![shot-00m01s.png](shot-00m01s.png) here\n"},
        {"unshared link between words", "before ![shot-00m02s.png](shot-00m02s.png) after\n", "before  after\n"},
        {"line left empty goes", "x\n  ![shot-00m02s.png](a)  \nnext", "x\nnext"},
        {"ordinary alt text", "![photo](shot-00m01s.png)\n", "![photo](shot-00m01s.png)\n"},
        {"upper-case screenshot-like alt", "![Shot-00m02s.png](x)\n", "![Shot-00m02s.png](x)\n"},
        {"name inside other text", "see shot-00m02s.png here\n", "see shot-00m02s.png here\n"},
        {"unclosed link", "![shot-00m02s.png](x\n", "![shot-00m02s.png](x\n"},
        {"unclosed angle target", "![shot-00m02s.png](<x)\n", "![shot-00m02s.png](<x)\n"},
        {"one removal squeezes every blank run", "a\n\n\n\nb\n![shot-00m02s.png](x)\n\n\nc",
         "a\n\nb\n\nc"},
        {"no final line feed", "a\nshot-00m01s.png", "a\n![shot-00m01s.png](shot-00m01s.png)"},
        {"carriage returns stay with the line", "shot-00m01s.png\r\n\r\n\r\nshot-00m02s.png\r\nz",
         "![shot-00m01s.png](shot-00m01s.png)\r\n\r\nz"},
        {"two links on one line", "![shot-00m01s.png](a) and ![shot-00m02s.png](b)",
         "![shot-00m01s.png](shot-00m01s.png) and "},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(share_markdown(row.markdown, first_only), row.shared) << row.name;
    }
}

TEST(ShareMarkdown, ATextWithoutScreenshotLinksComesBackByteForByte) {
    const std::string text =
        "# Summary\r\n\r\n\r\n- point ![photo](a.png)\n\n\n\n   \n[link](https://x.test) shot-00m02s.png.\n\t";
    EXPECT_EQ(share_markdown(text, first_only), text);
    EXPECT_EQ(share_markdown("", first_only), "");
}

// The line holds 200000 openings of 17 characters, 3.4 million in all, and none is ever closed.
// Searching to the end of the line anew from each opening would take some 340 billion steps, so a
// quadratic scan shows as a run that hardly ends.
TEST(ShareMarkdown, ManyImageOpeningsOnOneLineTakeLinearTime) {
    std::string line;
    for (int index = 0; index < 200000; ++index) {
        line += "![shot-00m02s.png";
    }
    EXPECT_EQ(share_markdown(line, first_only), line);
}

TEST(ShotNamesIn, BareLinesAndScreenshotLinks) {
    EXPECT_EQ(shot_names_in("shot-00m01s.png\n![shot-1h00m00s.png](</a b/x.png>)\n![photo](shot-00m03s.png)\n"
                            "text shot-00m04s.png\n"),
              (std::set<std::string>{"shot-00m01s.png", "shot-1h00m00s.png"}));
}

}  // namespace
}  // namespace quorvale::library::share
