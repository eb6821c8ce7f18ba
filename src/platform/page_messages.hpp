#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace quorvale::platform {

// What the shell's bridge in a page sends, as JSON text:
//   {"kind":"hello"}                                          once, when the page starts
//   {"kind":"invoke","id":N,"command":"name","args":"{...}"}  a command; args is the JSON text of an object
struct PageHello {};

struct PageInvoke {
    std::uint64_t id = 0;
    std::string command;
    std::string arguments;  // the JSON text of one object, as the page wrote it
};

using PageMessage = std::variant<PageHello, PageInvoke>;

// The message, or why the text is none: a page's text is outside input.
std::expected<PageMessage, std::string> parse_page_message(std::string_view text);

// What goes back to a page's bridge, as JSON text. `answer` and `payload` must be JSON texts already.
std::string hello_delivery(std::string_view label);
std::string answer_delivery(std::uint64_t id, bool ok, std::string_view answer);
std::string event_delivery(std::string_view event, std::string_view payload);

// A plain text as a JSON string, for the shell's own refusals.
std::string json_text(std::string_view text);
// Whether the text is one complete JSON value.
bool is_json(std::string_view text);

}  // namespace quorvale::platform
