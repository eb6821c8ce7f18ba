#include "ipc/command_frame.hpp"

#include <fmt/format.h>

namespace quorvale::ipc::detail {

std::string state_not_managed(StateKey key, std::string_view command) {
    return fmt::format(
        "state not managed for field `{}` on command `{}`. You must register the state before using this "
        "command",
        state_key_name(key), command);
}

}  // namespace quorvale::ipc::detail
