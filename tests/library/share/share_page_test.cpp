/*
 * Checks how a shared document becomes one HTML page: the finished page around ready-made
 * sections, the page's file name, and the sections built from the document's parts and
 * screenshots. Title and meta line are plain text that the page escapes, while sections are
 * already HTML and go in as they are. Documents are built in memory, so no recording folder is
 * needed.
 */
#include "library/share/share_page.hpp"

#include <gtest/gtest.h>

namespace quorvale::library::share {
namespace {

// The shots get a path under /recording that is never created here, and offset 0; the tests using
// this helper look at names and Markdown, not at image bytes.
SharedDocument document_with(std::vector<SharedPart> parts, std::vector<std::string> shots) {
    SharedDocument document;
    document.title = "Title";
    document.meta = "Team \u00B7 Meeting";
    document.parts = std::move(parts);
    for (std::string& file : shots) {
        document.shots.push_back({file, "/recording/" + file, 0});
    }
    return document;
}

TEST(ShareHtmlPage, TheWholePageByteForByte) {
    // Compared as a whole, so a change to the style sheet, the content policy or even a line break
    // has to be made here too. The raw string begins right after its opening bracket, which keeps
    // the doctype on the very first line.
    const std::string expected = R"(<!doctype html>
<html>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data: 'self'; style-src 'unsafe-inline'">
<title>A &amp; &lt;B&gt;</title>
<style>:root{color-scheme:light dark;--bg:#fff;--text:#1d1d1f;--muted:#6e6e73;--line:#e3e3e8;--code:#f4f4f6}
@media (prefers-color-scheme:dark){:root{--bg:#141415;--text:#f2f2f0;--muted:#8a8a8e;--line:#2c2c30;--code:#1f1f22}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--text);font:16px/1.6 -apple-system,BlinkMacSystemFont,"Segoe UI",Roboto,Helvetica,Arial,sans-serif;-webkit-text-size-adjust:100%}
main{max-width:760px;margin:0 auto;padding:48px 24px 64px}
.meta{margin:0 0 32px;color:var(--muted);font-size:14px}
h1,h2,h3{line-height:1.25;letter-spacing:-.01em;text-wrap:balance}
h1{font-size:30px;margin:0 0 16px}h2{font-size:22px;margin:32px 0 12px}h3{font-size:18px;margin:24px 0 8px}
a{color:inherit}
img{display:block;max-width:100%;height:auto;margin:16px 0;border-radius:10px;border:1px solid var(--line)}
section+section{margin-top:48px;padding-top:32px;border-top:1px solid var(--line)}
table{border-collapse:collapse;display:block;overflow-x:auto}th,td{border:1px solid var(--line);padding:6px 10px;text-align:left}
code{background:var(--code);border-radius:5px;padding:1px 5px;font:.9em ui-monospace,SFMono-Regular,Menlo,Consolas,monospace}
pre{background:var(--code);border-radius:8px;padding:12px 14px;overflow-x:auto}pre code{padding:0;background:none}
blockquote{margin:16px 0;padding-left:16px;border-left:3px solid var(--line);color:var(--muted)}
footer{margin-top:64px;color:var(--muted);font-size:13px}
@media print{body{background:#fff;color:#000}main{padding:0}img{break-inside:avoid}}</style>
</head>
<body>
<main>
<p class="meta">Team &quot;x&quot; · Meeting</p>
<section>
<h1>One</h1>
</section>
<section>
<p>Two</p>
</section>
<footer>Made with Quorvale</footer>
</main>
</body>
</html>
)";
    // The ampersand, angle brackets and quotes must come out as entities, but the tags of the two
    // sections must not. Each section already ends in a line feed, which is why none is added
    // before the closing tag.
    EXPECT_EQ(share_html_page("A & <B>", "Team \"x\" \u00B7 Meeting", {"<h1>One</h1>\n", "<p>Two</p>\n"}),
              expected);
}

// The first part alone names the page, so a summary wins over the transcript that follows it. A
// doubled ending goes entirely, x.md.md giving x.html, and a document of screenshots only falls
// back to index.html.
TEST(SharePageName, AfterTheFirstPart) {
    EXPECT_EQ(share_page_name(document_with({{"summary.md", ""}, {"transcript.md", ""}}, {})), "summary.html");
    EXPECT_EQ(share_page_name(document_with({{"prompt.md", ""}}, {})), "prompt.html");
    EXPECT_EQ(share_page_name(document_with({{"transcript.md", ""}}, {})), "transcript.html");
    EXPECT_EQ(share_page_name(document_with({{"x.md.md", ""}}, {})), "x.html");
    EXPECT_EQ(share_page_name(document_with({}, {"shot-00m01s.png"})), "index.html");
}

TEST(ShareSections, ScreenshotsSectionOnlyForUnlinkedShots) {
    LinkedImages linked;
    // Both names stay known for the three documents below, although the last two hold just the
    // first shot: a name known here but absent from the document must not produce an image.
    linked.names = {"shot-00m01s.png", "shot-00m02s.png"};
    const auto both = document_with({{"summary.md", "# S\n\nshot-00m01s.png\n"}, {"transcript.md", "words\n"}},
                                    {"shot-00m01s.png", "shot-00m02s.png"});
    // Two parts and one unlinked shot give three sections, in the order of the parts with the
    // screenshots last. The bare line in the summary counts as a link to the first shot, so only
    // the second is left for the extra section.
    const auto sections = share_sections(both, linked);
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[1], "<p>words</p>\n");
    EXPECT_EQ(sections[2], "<h2>Screenshots</h2>\n<p><img src=\"shot-00m02s.png\" alt=\"shot-00m02s.png\"></p>\n");

    const auto all_linked = document_with({{"summary.md", "![shot-00m01s.png](shot-00m01s.png)"}},
                                          {"shot-00m01s.png"});
    EXPECT_EQ(share_sections(all_linked, linked).size(), 1u);

    // Without parts nothing links the shot, so the screenshots section is the entire result.
    const auto only_shots = document_with({}, {"shot-00m01s.png"});
    EXPECT_EQ(share_sections(only_shots, linked),
              std::vector<std::string>{
                  "<h2>Screenshots</h2>\n<p><img src=\"shot-00m01s.png\" alt=\"shot-00m01s.png\"></p>\n"});
}

}  // namespace
}  // namespace quorvale::library::share
