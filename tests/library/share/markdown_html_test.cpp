/*
 * Pins the exact HTML that markdown_to_html gives for the supported extensions, links, raw markup
 * and images. Most cases compare the whole output string, so a change in attribute order, escaping
 * or line breaks fails them too. What becomes of an image depends on the ImageMode argument: the
 * html helper passes NoImages unless a test hands it an InlineImages, which maps names to files on
 * disk, or a LinkedImages, which holds just names.
 */
#include "library/share/markdown_html.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "text/base64.hpp"

namespace quorvale::library::share {
namespace {

using testing::TempDir;

// The default NoImages is a temporary that lives until the end of the caller's full expression,
// which suffices because the result is a std::string that owns its text.
std::string html(std::string_view markdown, const ImageMode& mode = NoImages{}) {
    return markdown_to_html(markdown, mode);
}

TEST(MarkdownToHtml, TablesStrikethroughAndTaskLists) {
    EXPECT_EQ(html("| a | b |\n|:--|--:|\n| 1 | 2 |\n"),
              "<table>\n<thead>\n<tr>\n<th align=\"left\">a</th>\n<th align=\"right\">b</th>\n</tr>\n</thead>\n"
              "<tbody>\n<tr>\n<td align=\"left\">1</td>\n<td align=\"right\">2</td>\n</tr>\n</tbody>\n</table>\n");
    EXPECT_EQ(html("~~gone~~ **bold** *em* `code`"),
              "<p><del>gone</del> <strong>bold</strong> <em>em</em> <code>code</code></p>\n");
    EXPECT_EQ(html("- [x] done\n- [ ] open\n"),
              "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" class=\"task-list-item-checkbox\" "
              "disabled checked>done</li>\n<li class=\"task-list-item\"><input type=\"checkbox\" "
              "class=\"task-list-item-checkbox\" disabled>open</li>\n</ul>\n");
    EXPECT_EQ(html("# Title\n\n3. three\n\n> quote\n\n```js\na < b\n```\n"),
              "<h1>Title</h1>\n<ol start=\"3\">\n<li>three</li>\n</ol>\n<blockquote>\n<p>quote</p>\n"
              "</blockquote>\n<pre><code class=\"language-js\">a &lt; b\n</code></pre>\n");
    // Bare addresses are not links: only the three extensions are on.
    EXPECT_EQ(html("www.example.test and a@b.test"), "<p>www.example.test and a@b.test</p>\n");
}

TEST(MarkdownToHtml, OnlyWebMailAndPageLinksStayLinks) {
    struct Row {
        std::string_view markdown;
        std::string_view html;
    };
    // The first seven rows and the last keep their link; the others lose the tag but keep the
    // label with its formatting. Schemes match in any case, as the HTTPS and JaVaScRiPt rows show.
    // The &#106; row needs the check to see the address after entities are decoded, since &#106;
    // is "j". In the last row the quotes become %22, so they cannot end the href attribute.
    const Row rows[] = {
        {"[site](https://example.test/a?b=1&c=2 \"T\")",
         "<p><a href=\"https://example.test/a?b=1&amp;c=2\" title=\"T\">site</a></p>\n"},
        {"[loud](HTTPS://EXAMPLE.TEST)", "<p><a href=\"HTTPS://EXAMPLE.TEST\">loud</a></p>\n"},
        {"[plain](http://x.test)", "<p><a href=\"http://x.test\">plain</a></p>\n"},
        {"[mail](mailto:a@b.test)", "<p><a href=\"mailto:a@b.test\">mail</a></p>\n"},
        {"[here](#part-2)", "<p><a href=\"#part-2\">here</a></p>\n"},
        {"<https://x.test/p>", "<p><a href=\"https://x.test/p\">https://x.test/p</a></p>\n"},
        {"<a@b.test>", "<p><a href=\"mailto:a@b.test\">a@b.test</a></p>\n"},
        {"[ftp](ftp://x.test/f)", "<p>ftp</p>\n"},
        {"[relative](notes/other.md)", "<p>relative</p>\n"},
        {"[empty]()", "<p>empty</p>\n"},
        {"[js](javascript:alert(1))", "<p>js</p>\n"},
        {"[js](JaVaScRiPt:alert(1))", "<p>js</p>\n"},
        {"[js](&#106;avascript:alert(1))", "<p>js</p>\n"},
        {"<javascript:alert(1)>", "<p>javascript:alert(1)</p>\n"},
        {"[data](data:text/html;base64,PHNjcmlwdD4=)", "<p>data</p>\n"},
        {"[**bold** label](vbscript:x)", "<p><strong>bold</strong> label</p>\n"},
        {"[quote](https://x.test/\"onmouseover=\"alert(1))",
         "<p><a href=\"https://x.test/%22onmouseover=%22alert(1)\">quote</a></p>\n"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(html(row.markdown), row.html) << row.markdown;
    }
}

TEST(MarkdownToHtml, HostileMarkupShowsAsText) {
    const std::string out = html(
        "<script>alert(1)</script>\n\nHi <img src=x onerror=alert(1)> <b onclick=\"x\">b</b>\n\n"
        "<iframe src=\"https://x.test\"></iframe>\n");
    EXPECT_EQ(out,
              "&lt;script&gt;alert(1)&lt;/script&gt;\n<p>Hi &lt;img src=x onerror=alert(1)&gt; &lt;b "
              "onclick=&quot;x&quot;&gt;b&lt;/b&gt;</p>\n&lt;iframe src=&quot;https://x.test&quot;&gt;&lt;/iframe&gt;\n");
    // EXPECT_EQ above does not stop the test, so if the exact text ever differs this loop still
    // tells which tag came through unescaped.
    for (const std::string_view markup : {"<script", "<img", "<b ", "<iframe"}) {
        EXPECT_EQ(out.find(markup), std::string::npos) << markup;
    }
}

TEST(MarkdownToHtml, ImagesOnlyForTheRecordingsScreenshots) {
    TempDir dir;
    testing::write_file(dir / "shot-00m01s.png", std::string("\x89PNG\r\n\x1A\n", 8));
    InlineImages inline_images;
    inline_images.paths.emplace("shot-00m01s.png", dir / "shot-00m01s.png");
    // Listed, but no file is written there; a row below uses it to show that an unreadable picture
    // is dropped.
    inline_images.paths.emplace("shot-00m02s.png", dir / "missing.png");
    LinkedImages linked;
    linked.names.insert("shot-00m01s.png");

    const std::string shot = "![alt text](shot-00m01s.png \"At 1 s\")";
    EXPECT_EQ(html(shot, inline_images), "<p><img src=\"data:image/png;base64," +
                                             text::base64_encode(std::string("\x89PNG\r\n\x1A\n", 8)) +
                                             "\" alt=\"alt text\" title=\"At 1 s\"></p>\n");
    EXPECT_EQ(html(shot, linked), "<p><img src=\"shot-00m01s.png\" alt=\"alt text\" title=\"At 1 s\"></p>\n");
    EXPECT_EQ(html(shot), "<p></p>\n");

    struct Row {
        std::string_view markdown;
        // Where a row's mode must be converted to ImageMode, brace initialisation keeps the
        // temporary alive as long as the array. Building the rows through a constructor would
        // leave this reference dangling.
        const ImageMode& mode;
    };
    // The expected "a  b" has two spaces because a dropped image leaves nothing, not even its alt
    // text. Two addresses end in a shared name and are still dropped: the whole address must
    // match, not its last part. The nested row shows that a shared image inside a dropped one goes
    // with it.
    const Row dropped[] = {
        {"a ![secret](../../etc/passwd) b", inline_images},
        {"a ![secret](/home/me/shot-00m01s.png) b", linked},
        {"a ![secret](shot-00m02s.png) b", inline_images},  // listed, but the file cannot be read
        {"a ![secret](shot-00m03s.png) b", linked},         // not shared
        {"a ![secret](data:image/png;base64,AAAA) b", inline_images},
        {"a ![secret](https://x.test/shot-00m01s.png) b", linked},
        {"a ![secret ![inner](shot-00m01s.png) tail](x.png) b", linked},
        // The parser ends this image twice: its address holds another image's opening.
        {"a ![&](#![)](x) b", linked},
    };
    for (const Row& row : dropped) {
        EXPECT_EQ(html(row.markdown, row.mode), "<p>a  b</p>\n") << row.markdown;
    }
}

TEST(MarkdownToHtml, ImageInsideALinkAndEmphasisInAlt) {
    LinkedImages linked;
    linked.names.insert("shot-00m01s.png");
    // An alt attribute can hold only plain text, so the emphasis is flattened to "shot one" while
    // the link around the image stays.
    EXPECT_EQ(html("[![*shot* one](shot-00m01s.png)](https://x.test)", linked),
              "<p><a href=\"https://x.test\"><img src=\"shot-00m01s.png\" alt=\"shot one\"></a></p>\n");
}

}  // namespace
}  // namespace quorvale::library::share
