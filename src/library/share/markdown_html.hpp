#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace quorvale::library::share {

// Screenshots embedded in the page as data URIs, read from their paths.
struct InlineImages {
    std::map<std::string, std::filesystem::path, std::less<>> paths;
};

// Screenshots referred to by their bare file names, beside the page.
struct LinkedImages {
    std::set<std::string, std::less<>> names;
};

// Every image left out.
struct NoImages {};

using ImageMode = std::variant<InlineImages, LinkedImages, NoImages>;

// The document as HTML (CommonMark with tables, strikethrough and task lists). Raw HTML shows as text;
// only links to http, https, mailto and "#" stay links (the others keep their text); an image stays only
// when it is one of the recording's screenshots that the mode allows, and is otherwise dropped with its
// alt text. Never fails.
std::string markdown_to_html(std::string_view markdown, const ImageMode& mode);

}  // namespace quorvale::library::share
