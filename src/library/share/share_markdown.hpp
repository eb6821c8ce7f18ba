#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace quorvale::library::share {

// Answers whether the screenshot of that file name is shared.
using ShotInclusion = std::function<bool(std::string_view file)>;

// Brings a document's screenshot links into line with the screenshots that are shared: a line holding only
// a screenshot's file name becomes "![name](name)" or disappears; an image whose alt text is a screenshot
// name becomes "![name](name)" or disappears (its line too, when nothing else is left). After any removal,
// runs of blank lines are squeezed to one. A text without screenshot links comes back unchanged.
std::string share_markdown(std::string_view markdown, const ShotInclusion& include);

// The screenshot file names that the document's bare screenshot lines and screenshot links name.
std::set<std::string> shot_names_in(std::string_view markdown);

}  // namespace quorvale::library::share
