#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/json.hpp"
#include "platform/desktop_services.hpp"
#include "platform/page_messages.hpp"
#include "platform/page_router.hpp"

namespace quorvale::platform {

// The arguments of the shell's own commands, read by the same record codec as the schema's records. They
// stay out of schema/: the shell's commands are no part of the program's command catalogue, and the pages'
// type descriptions carry none of them.
namespace shell_arguments {

struct HoldKeyboard {
    bool held = false;

    static constexpr std::string_view json_name = "HoldKeyboard";
    static constexpr auto json_fields() { return std::tuple{json::field("held", &HoldKeyboard::held)}; }
};

struct ClipboardText {
    std::string text;

    static constexpr std::string_view json_name = "ClipboardText";
    static constexpr auto json_fields() { return std::tuple{json::field("text", &ClipboardText::text)}; }
};

struct ClipboardHtml {
    std::string html;
    std::string altText;  // what editors without HTML paste

    static constexpr std::string_view json_name = "ClipboardHtml";
    static constexpr auto json_fields() {
        return std::tuple{json::field("html", &ClipboardHtml::html),
                          json::field("altText", &ClipboardHtml::altText, json::defaulted)};
    }
};

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" is every file

    static constexpr std::string_view json_name = "DialogFilter";
    static constexpr auto json_fields() {
        return std::tuple{json::field("name", &DialogFilter::name, json::defaulted),
                          json::field("extensions", &DialogFilter::extensions, json::defaulted)};
    }
};

struct OpenDialog {
    std::string title;
    bool directory = false;  // folders are chosen rather than files
    bool multiple = false;
    std::optional<std::filesystem::path> defaultPath;  // the folder the dialog opens in
    std::vector<DialogFilter> filters;

    static constexpr std::string_view json_name = "OpenDialog";
    static constexpr auto json_fields() {
        return std::tuple{json::field("title", &OpenDialog::title, json::defaulted),
                          json::field("directory", &OpenDialog::directory, json::defaulted),
                          json::field("multiple", &OpenDialog::multiple, json::defaulted),
                          json::field("defaultPath", &OpenDialog::defaultPath, json::defaulted),
                          json::field("filters", &OpenDialog::filters, json::defaulted)};
    }
};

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
