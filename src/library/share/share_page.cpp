/*
 * Turns a shared document into one HTML page. `share_sections` renders the parts and gathers the
 * screenshots they leave out, and `share_html_page` wraps the result in a fixed frame. The inline
 * and linked pages differ only in the image mode they fill from the document's screenshots, one
 * with file paths and the other with names alone.
 */
#include "library/share/share_page.hpp"

#include <fmt/format.h>

#include <set>

#include "library/share/share_markdown.hpp"
#include "text/html.hpp"

namespace quorvale::library::share {
namespace {

// Goes into the page as a format argument, not as a format string, so its braces stay single. It
// must not load anything by URL, because the page's content policy refuses outside styles and
// fonts.
constexpr std::string_view style_sheet =
    ":root{color-scheme:light dark;--bg:#fff;--text:#1d1d1f;--muted:#6e6e73;--line:#e3e3e8;--code:#f4f4f6}\n"
    "@media (prefers-color-scheme:dark){:root{--bg:#141415;--text:#f2f2f0;--muted:#8a8a8e;--line:#2c2c30;"
    "--code:#1f1f22}}\n"
    "*{box-sizing:border-box}\n"
    "body{margin:0;background:var(--bg);color:var(--text);font:16px/1.6 -apple-system,BlinkMacSystemFont,"
    "\"Segoe UI\",Roboto,Helvetica,Arial,sans-serif;-webkit-text-size-adjust:100%}\n"
    "main{max-width:760px;margin:0 auto;padding:48px 24px 64px}\n"
    ".meta{margin:0 0 32px;color:var(--muted);font-size:14px}\n"
    "h1,h2,h3{line-height:1.25;letter-spacing:-.01em;text-wrap:balance}\n"
    "h1{font-size:30px;margin:0 0 16px}h2{font-size:22px;margin:32px 0 12px}h3{font-size:18px;margin:24px 0 8px}\n"
    "a{color:inherit}\n"
    "img{display:block;max-width:100%;height:auto;margin:16px 0;border-radius:10px;border:1px solid var(--line)}\n"
    "section+section{margin-top:48px;padding-top:32px;border-top:1px solid var(--line)}\n"
    "table{border-collapse:collapse;display:block;overflow-x:auto}th,td{border:1px solid var(--line);"
    "padding:6px 10px;text-align:left}\n"
    "code{background:var(--code);border-radius:5px;padding:1px 5px;font:.9em ui-monospace,SFMono-Regular,Menlo,"
    "Consolas,monospace}\n"
    "pre{background:var(--code);border-radius:8px;padding:12px 14px;overflow-x:auto}pre code{padding:0;"
    "background:none}\n"
    "blockquote{margin:16px 0;padding-left:16px;border-left:3px solid var(--line);color:var(--muted)}\n"
    "footer{margin-top:64px;color:var(--muted);font-size:13px}\n"
    "@media print{body{background:#fff;color:#000}main{padding:0}img{break-inside:avoid}}";

}  // namespace

std::vector<std::string> share_sections(const SharedDocument& document, const ImageMode& mode) {
    std::vector<std::string> sections;
    std::set<std::string> linked;
    for (const SharedPart& part : document.parts) {
        sections.push_back(markdown_to_html(part.markdown, mode));
        // Reads the same Markdown that is rendered, so a screenshot counts as linked as soon as
        // one part shows it.
        linked.merge(shot_names_in(part.markdown));
    }
    std::string unlinked;
    // With shots A and B and only A linked, the extra section holds just B. Leftovers keep the
    // order of `document.shots`, and the blank line after each image puts it in a paragraph of its
    // own.
    for (const SharedShot& shot : document.shots) {
        if (!linked.contains(shot.file)) {
            unlinked += fmt::format("![{0}]({0})\n\n", shot.file);
        }
    }
    // Without this check a page whose screenshots are all linked would end in a bare heading.
    if (!unlinked.empty()) {
        sections.push_back(markdown_to_html("## Screenshots\n\n" + unlinked, mode));
    }
    return sections;
}

std::string inline_share_page(const SharedDocument& document) {
    InlineImages images;
    for (const SharedShot& shot : document.shots) {
        // `emplace` keeps the first path if a file name occurs twice.
        images.paths.emplace(shot.file, shot.path);
    }
    return share_html_page(document.title, document.meta, share_sections(document, images));
}

std::string linked_share_page(const SharedDocument& document) {
    LinkedImages images;
    for (const SharedShot& shot : document.shots) {
        // Only names are stored, so the image files must lie beside the page under these same
        // names.
        images.names.insert(shot.file);
    }
    return share_html_page(document.title, document.meta, share_sections(document, images));
}

std::string share_page_name(const SharedDocument& document) {
    if (document.parts.empty()) {
        return "index.html";
    }
    std::string_view name = document.parts.front().name;
    // Strips every trailing ".md": "summary.md" gives "summary.html", and "a.md.md" would give
    // "a.html".
    while (name.ends_with(".md")) {
        name.remove_suffix(3);
    }
    return fmt::format("{}.html", name);
}

std::string share_html_page(std::string_view title, std::string_view meta, const std::vector<std::string>& sections) {
    std::string page;
    page += "<!doctype html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    // Everything is refused except images and inline styles, so scripts do not run. "data:" admits
    // embedded images, 'self' admits those beside the page, and 'unsafe-inline' is needed for the
    // style element below. A policy in a meta element governs only what follows it, so it stands
    // ahead of the styles and the body.
    page +=
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data: 'self'; "
        "style-src 'unsafe-inline'\">\n";
    page += fmt::format("<title>{}</title>\n", text::escape_html(title));
    page += fmt::format("<style>{}</style>\n", style_sheet);
    page += "</head>\n<body>\n<main>\n";
    page += fmt::format("<p class=\"meta\">{}</p>\n", text::escape_html(meta));
    for (const std::string& section : sections) {
        page += "<section>\n";
        // Sections go in unescaped, unlike the title and meta line, so callers must pass finished
        // HTML.
        page += section;
        page += "</section>\n";
    }
    page += "<footer>Made with Quorvale</footer>\n</main>\n</body>\n</html>\n";
    return page;
}

}  // namespace quorvale::library::share
