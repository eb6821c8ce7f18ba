/*
 * Lets the parser's discarded result, not an exception, decide between a JSON value and raw bytes.
 */
#include "ipc/command_call.hpp"

#include "json/parse.hpp"

namespace quorvale::ipc {

CallBody call_body_from_text(std::string_view text) {
    json::Value parsed = json::parse(text);
    if (parsed.is_discarded()) {
        return RawPayload{std::string(text)};
    }
    return parsed;
}

}  // namespace quorvale::ipc
