#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale::library::search {

// The plain text of a Markdown document, line by line: headings, quote and list markers, task boxes,
// emphasis and code marks taken out, links replaced by their labels, images dropped, blank lines dropped.
// A first line "# Transcript" is dropped too.
std::string strip_markdown(std::string_view text);
// The same into a buffer whose room is reused.
void strip_markdown_into(std::string_view text, std::string& out);

// What `fold_text` gives for the text `strip_markdown` gives, into a buffer whose room is reused, without
// that text being made; and whether the document is well-formed UTF-8 (when it is not, `out` holds nothing
// useful).
bool fold_markdown_into(std::string_view text, std::string& out);

// For a text that begins with "[": the length of the link "[label](target)" at its start, or none.
std::optional<std::size_t> markdown_link_len(std::string_view text);

}  // namespace quorvale::library::search
