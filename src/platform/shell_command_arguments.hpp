#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "platform/desktop_services.hpp"
#include "platform/page_messages.hpp"
#include "platform/page_router.hpp"
#include "records/records.hpp"

namespace quorvale::platform {

// The arguments of the shell's own commands, declared in schema/records.toml and read by their generated
// record codecs.
namespace shell_arguments {

using HoldKeyboard = records::ShellHoldKeyboard;
using ClipboardText = records::ShellClipboardText;
using ClipboardHtml = records::ShellClipboardHtml;
using DialogFilter = records::ShellDialogFilter;
using OpenDialog = records::ShellOpenDialog;

}  // namespace shell_arguments

namespace detail {

// "invalid args for command `command`: reason"
std::string shell_argument_error(std::string_view command, std::string_view reason);

}  // namespace detail

// Reads a shell command's arguments into their schema record; the failure is the text the page receives.
template <json::Codable Arguments>
std::expected<Arguments, std::string> read_shell_arguments(std::string_view command,
                                                           const json::Value& arguments) {
    auto read = json::from_value<Arguments>(arguments);
    if (!read) {
        return base::fail(detail::shell_argument_error(command, read.error().text()));
    }
    return std::move(*read);
}

// As above, but a failure is answered to the page here, and leaves none.
template <json::Codable Arguments>
std::optional<Arguments> read_shell_arguments(std::string_view command, const json::Value& arguments,
                                              const PageReply& reply) {
    auto read = read_shell_arguments<Arguments>(command, arguments);
    if (!read) {
        reply(false, json_text(read.error()));
        return std::nullopt;
    }
    return std::move(*read);
}

// The open dialog a page asks for.
OpenDialogOptions open_dialog_options(const shell_arguments::OpenDialog& arguments);

}  // namespace quorvale::platform
