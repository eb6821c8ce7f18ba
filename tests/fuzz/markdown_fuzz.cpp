// Feeds arbitrary text to the Markdown readers of shared documents and search: the renderer of share pages
// (in every image mode), the screenshot link rewriting and the search stripping and folding. Any crash, read
// out of bounds or undefined behaviour is a finding; so is markup that escapes the renderer's rules, and a
// folded document unlike the fold of its stripped text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "library/search/fold.hpp"
#include "library/search/strip_markdown.hpp"
#include "library/share/markdown_html.hpp"
#include "library/share/share_markdown.hpp"
#include "text/unicode.hpp"

namespace {

using namespace quorvale::library;

// Tags that only raw HTML could bring; the renderer never writes them.
bool has_foreign_markup(std::string_view html) {
    for (const std::string_view tag :
         {"<script", "<iframe", "<object", "<embed", "<svg", "<style", "<b ", "<div"}) {
        if (html.find(tag) != std::string_view::npos) {
            return true;
        }
    }
    return html.find("href=\"javascript") != std::string_view::npos ||
           html.find("src=\"javascript") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    share::LinkedImages linked;
    linked.names = {"shot-00m01s.png", "shot-1h00m00s.png"};
    for (const share::ImageMode& mode : {share::ImageMode(linked), share::ImageMode(share::NoImages{})}) {
        if (has_foreign_markup(share::markdown_to_html(text, mode))) {
            std::abort();
        }
    }
    const auto half = [](std::string_view file) { return file.size() % 2 == 0; };
    (void)share::share_markdown(text, half);
    (void)share::shot_names_in(text);
    // The fold of a document as search reads it is the fold of its stripped text, and refuses exactly the
    // documents that are not well-formed UTF-8.
    std::string folded;
    const bool well_formed = search::fold_markdown_into(text, folded);
    if (well_formed != quorvale::text::is_valid_utf8(text) ||
        (well_formed && folded != search::fold_text(search::strip_markdown(text)))) {
        std::abort();
    }
    return 0;
}
