#pragma once

#include <span>
#include <string_view>

namespace quorvale::ipc {

// One JSON argument of a command, its type written as in the schema ("string", "[string]", "SnipArea?").
struct ArgumentInfo {
    std::string_view key;
    std::string_view type;
};

// One command of the catalogue.
struct CommandInfo {
    std::string_view name;
    // Answered by the dispatcher itself, without an error type.
    bool synchronous;
    // The shared states it reads; the pages never send them.
    std::span<const std::string_view> states;
    std::span<const ArgumentInfo> arguments;
    // Its answer as a schema type; "unit" for null, "none" when it answers nothing.
    std::string_view result;
    std::string_view doc;
};

// The commands in catalogue order, generated from the schema.
std::span<const CommandInfo> command_catalogue();

// The command with exactly this name, or null.
const CommandInfo* find_command(std::string_view name);

}  // namespace quorvale::ipc
