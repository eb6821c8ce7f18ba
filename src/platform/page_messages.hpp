#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "json/value.hpp"

namespace quorvale::platform {

// What the shell's bridge in a page sends, as JSON text:
//   {"kind":"hello"}                                        once, when the page starts
//   {"kind":"invoke","id":N,"command":"name","args":...}    a command with its arguments (any JSON value)
struct PageHello {};

struct PageInvoke {
    std::uint64_t id = 0;
    std::string command;  // possibly empty or unknown: the dispatcher answers for those
    json::Value arguments;
};

// A call that is answered at once with this failure, without reaching any command.
struct PageRefusal {
    std::uint64_t id = 0;
    std::string answer;  // JSON text
};

using PageMessage = std::variant<PageHello, PageInvoke, PageRefusal>;

// No page needs to send more in one message; a larger one is refused unread.
inline constexpr std::size_t max_page_message_bytes = std::size_t{16} << 20;

// The message, or why the text is none (then there is no call id to answer): a page's text is outside
// input, read once, with the nesting limit of the program's JSON reader. A call that cannot be read whole
// is refused by its id, which the bridge writes before the arguments, so that it is still answered once: one
// larger than max_page_message_bytes unread, one nested deeper than the reader takes, and one holding text
// that is not valid (a lone surrogate).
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
