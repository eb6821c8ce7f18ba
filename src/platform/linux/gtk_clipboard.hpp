#pragma once

#include <string_view>

namespace quorvale::platform {

// The desktop clipboard through GTK; main thread only.
void write_clipboard_text(std::string_view text);
// HTML with a plain-text alternative: paste targets that take HTML get the HTML, the others the text.
void write_clipboard_html(std::string_view html, std::string_view alt_text);

}  // namespace quorvale::platform
