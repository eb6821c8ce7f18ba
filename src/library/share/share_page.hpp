#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "library/share/markdown_html.hpp"
#include "library/share/shared_document.hpp"

namespace quorvale::library::share {

// One HTML section per shared document, plus a "Screenshots" section for shared screenshots that no
// document links to.
std::vector<std::string> share_sections(const SharedDocument& document, const ImageMode& mode);

// The page on its own: screenshots embedded.
std::string inline_share_page(const SharedDocument& document);

// The page inside a ZIP package: screenshots by file name, beside it.
std::string linked_share_page(const SharedDocument& document);

// "summary.html", "prompt.html" or "transcript.html" after the first part; "index.html" without parts.
std::string share_page_name(const SharedDocument& document);

// The page text around the sections, with its fixed style sheet and content policy.
std::string share_html_page(std::string_view title, std::string_view meta, const std::vector<std::string>& sections);

}  // namespace quorvale::library::share
