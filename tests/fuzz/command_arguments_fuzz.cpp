// Feeds arbitrary argument text to the readers of the commands' arguments, as a page sends it. The input is
// a command's name, a newline and the argument text; a name that is no command's picks one by the input's
// length. Any crash or undefined behaviour is a finding, as is a refusal that does not name its command.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ipc/command_call.hpp"
#include "ipc/commands.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvale::ipc;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view name = input.substr(0, newline);
    const std::string_view arguments = newline == std::string_view::npos ? "" : input.substr(newline + 1);
    const CommandId id = match_command(name).value_or(static_cast<CommandId>(size % command_count));

    const auto failure = argument_failure(id, call_body_from_text(arguments));
    if (failure && !failure->starts_with("invalid args `")) {
        std::abort();
    }
    if (failure &&
        failure->find("for command `" + std::string(command_name(id)) + "`") == std::string::npos) {
        std::abort();
    }
    return 0;
}
