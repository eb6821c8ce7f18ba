/*
 * Supplies the texts and the key lookup that read_argument relies on. argument_error is the outer
 * frame: its reason comes from one of the other two builders or from the JSON reader.
 */
#include "ipc/arguments.hpp"

#include <fmt/format.h>

namespace quorvale::ipc::detail {

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
    return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                       command, key);
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
    return fmt::format("command {} missing required key {}", command, key);
}

const json::Value* find_argument(const json::Value& body, std::string_view key) {
    if (!body.is_object()) {
        return nullptr;
    }
    auto found = body.find(key);
    // The pointer refers into body, so it holds only while body lives unchanged. A key with a null
    // value counts as found.
    return found == body.end() ? nullptr : &*found;
}

}  // namespace quorvale::ipc::detail
