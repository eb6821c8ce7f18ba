"""C++ of the command door from the IPC schema: the command ids, the exact-name table and one signature per
command (its shared states, its argument struct and its result type), so that a body can only read the
arguments and answer the result its command declares."""

from __future__ import annotations

from cpp import BANNER, cpp_type, literal, pascal
from schema import STATES, Command, Schema


def result_type(schema: Schema, command: Command) -> str:
    if command.result in ("unit", "none"):
        return "Unit"
    return cpp_type(schema, command.result, "records::")


def commands_header(schema: Schema) -> str:
    lines = [BANNER, "#pragma once", "", "#include <array>", "#include <cstddef>", "#include <cstdint>",
             "#include <optional>", "#include <string>", "#include <string_view>", "", '#include "ipc/args.hpp"',
             '#include "ipc/command_signature.hpp"', '#include "records/records.hpp"', "",
             "namespace quorvale::ipc {", "",
             "// The commands in catalogue order.", "enum class CommandId : std::uint8_t {"]
    lines += [f"    {command.name}," for command in schema.commands]
    lines += ["};", "", f"inline constexpr std::size_t command_count = {len(schema.commands)};", "",
              "// The shared states a command takes before its arguments; `app` is the calling window's"
              " application.", "enum class StateKey : std::uint8_t {"]
    lines += [f"    {state}," for state in STATES]
    lines += ["};", "", "std::string_view state_key_name(StateKey key);", "",
              "// The command of exactly this name: byte for byte, no trimming, no case folding.",
              "std::optional<CommandId> match_command(std::string_view name);",
              "std::string_view command_name(CommandId id);", "",
              "// The argument error of the call body for the command's arguments, read in declared order; none",
              "// when they all read: what the command's function answers before its body, for any command by id.",
              "std::optional<std::string> argument_failure(CommandId id, const CallBody& body);", "",
              "}  // namespace quorvale::ipc", "",
              "// One signature per command.", "namespace quorvale::ipc::commands {", ""]
    for command in schema.commands:
        lines += _signature(schema, command)
    lines += ["}  // namespace quorvale::ipc::commands", ""]
    return "\n".join(lines)


def _signature(schema: Schema, command: Command) -> list[str]:
    name = pascal(command.name)
    states = ", ".join(f"StateKey::{state}" for state in command.states)
    arguments = f"args::{name}" if command.args else "NoArguments"
    return [
        f"struct {name} {{",
        f"    static constexpr CommandId id = CommandId::{command.name};",
        f"    static constexpr std::string_view name = {literal(command.name)};",
        f"    static constexpr bool synchronous = {'true' if command.sync else 'false'};",
        f"    static constexpr std::array<StateKey, {len(command.states)}> states{{{states}}};",
        f"    using Arguments = {arguments};",
        f"    using Result = {result_type(schema, command)};",
        "};",
        "",
    ]


def command_names_source(schema: Schema) -> str:
    by_length: dict[int, list[Command]] = {}
    for command in schema.commands:
        by_length.setdefault(len(command.name.encode("utf-8")), []).append(command)
    lines = [BANNER, '#include "ipc/commands.hpp"', "", "namespace quorvale::ipc {", "namespace {", "",
             f"constexpr std::array<std::string_view, {len(schema.commands)}> names{{{{"]
    lines += [f"    {literal(command.name)}," for command in schema.commands]
    lines += ["}};", "", f"constexpr std::array<std::string_view, {len(STATES)}> state_names{{{{"]
    lines += [f"    {literal(state)}," for state in STATES]
    lines += ["}};", "", "}  // namespace", "",
              "std::optional<CommandId> match_command(std::string_view name) {",
              "    // Only names of a command's length are compared; any other length matches nothing.",
              "    switch (name.size()) {"]
    for length in sorted(by_length):
        lines.append(f"        case {length}:")
        for command in by_length[length]:
            lines += [f"            if (name == {literal(command.name)}) {{",
                      f"                return CommandId::{command.name};", "            }"]
        lines.append("            break;")
    lines += ["        default:", "            break;", "    }", "    return std::nullopt;", "}", "",
              "std::string_view command_name(CommandId id) { return names.at(static_cast<std::size_t>(id)); }",
              "",
              "std::string_view state_key_name(StateKey key) { return state_names.at(static_cast<std::size_t>(key)); }",
              "", "}  // namespace quorvale::ipc", ""]
    return "\n".join(lines)


def argument_failures_source(schema: Schema) -> str:
    lines = [BANNER, '#include "ipc/commands.hpp"', "", "namespace quorvale::ipc {", "namespace {", "",
             "template <CommandArguments A>",
             "std::optional<std::string> failure_of(const CallBody& body) {",
             "    auto read = read_arguments<A>(body);",
             "    return read ? std::nullopt : std::optional<std::string>(std::move(read.error()));",
             "}", "", "}  // namespace", "",
             "std::optional<std::string> argument_failure(CommandId id, const CallBody& body) {",
             "    switch (id) {"]
    for command in schema.commands:
        if command.args:
            lines += [f"        case CommandId::{command.name}:",
                      f"            return failure_of<args::{pascal(command.name)}>(body);"]
    lines += ["        default:", "            return std::nullopt;", "    }", "}", "",
              "}  // namespace quorvale::ipc", ""]
    return "\n".join(lines)


OUTPUTS = {
    "ipc/commands.hpp": commands_header,
    "ipc/command_names.cpp": command_names_source,
    "ipc/argument_failures.cpp": argument_failures_source,
}


def generate(schema: Schema) -> dict[str, str]:
    return {path: emit(schema) for path, emit in OUTPUTS.items()}
