// The shell commands' arguments as the pages send them, read through their schema records.

#include "platform/shell_command_arguments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvale::platform {
namespace {

json::Value parsed_arguments(const char* text) {
    return json::Value::parse(text);
}

// The held column drives both outcomes: a value means the read succeeds with it, nullopt means an
// error. An unknown member such as extra is ignored, while a missing member, a string in place of
// a boolean and a null argument are refused.
TEST(ShellCommandArguments, WhatThePagesSendIsReadAndAnythingElseRefusedNamingTheCommand) {
    struct Case {
        const char* arguments;
        std::optional<bool> held;  // none: refused
    };
    for (const Case& each : std::vector<Case>{
             {R"({"held":true})", true},
             {R"({"held":false,"extra":1})", false},
             {R"({})", std::nullopt},
             {R"({"held":"yes"})", std::nullopt},
             {R"(null)", std::nullopt},
         }) {
        SCOPED_TRACE(each.arguments);
        const auto read = read_shell_arguments<shell_arguments::HoldKeyboard>(
            "window.hold_keyboard", parsed_arguments(each.arguments));
        // Stops the test on a mismatch, since the branches below read either the value or the
        // error.
        ASSERT_EQ(read.has_value(), each.held.has_value()) << (read ? "" : read.error());
        if (read) {
            EXPECT_EQ(read->held, *each.held);
        } else {
            // Just the prefix is compared, so the reason after the command name can change without
            // breaking this test.
            EXPECT_TRUE(read.error().starts_with("invalid args for command `window.hold_keyboard`: "))
                << read.error();
        }
    }

    // A missing altText is accepted and reads as an empty string, unlike held above, whose absence
    // is an error.
    const auto html = read_shell_arguments<shell_arguments::ClipboardHtml>(
        "clipboard.write_html", parsed_arguments(R"({"html":"<b>x</b>"})"));
    ASSERT_TRUE(html.has_value());
    EXPECT_EQ(html->html, "<b>x</b>");
    EXPECT_EQ(html->altText, "");
    EXPECT_FALSE(read_shell_arguments<shell_arguments::ClipboardText>("clipboard.write_text",
                                                                      parsed_arguments(R"({"text":3})")));
}

// Arguments pass through two steps: read_shell_arguments checks the JSON and fills the record,
// then open_dialog_options turns that record into options. Wrong types are caught in the first
// step, so the second works on a record already checked.
TEST(ShellCommandArguments, AnOpenDialogsArgumentsBecomeItsOptions) {
    const auto full = read_shell_arguments<shell_arguments::OpenDialog>("dialog.open", parsed_arguments(R"({
        "title": "Import audio", "directory": false, "multiple": true, "defaultPath": "/home/u/Music",
        "filters": [{"name": "Audio", "extensions": ["m4a", "WAV"]}, {"name": "All files", "extensions": ["*"]}]
    })"));
    ASSERT_TRUE(full.has_value()) << full.error();
    // The names differ between the two sides: directory becomes directories and defaultPath
    // becomes folder.
    const OpenDialogOptions options = open_dialog_options(*full);
    EXPECT_EQ(options.title, "Import audio");
    EXPECT_FALSE(options.directories);
    EXPECT_TRUE(options.multiple);
    EXPECT_EQ(options.folder, std::filesystem::path("/home/u/Music"));
    ASSERT_EQ(options.filters.size(), 2u);
    EXPECT_EQ(options.filters[0].name, "Audio");
    // Extensions keep their order and letter case, so WAV stays upper case, and the * entry passes
    // through unchanged.
    EXPECT_EQ(options.filters[0].extensions, (std::vector<std::string>{"m4a", "WAV"}));
    EXPECT_EQ(options.filters[1].extensions, (std::vector<std::string>{"*"}));

    // A folder picker sends only what it sets; a null folder is none.
    const auto folder = read_shell_arguments<shell_arguments::OpenDialog>(
        "dialog.open", parsed_arguments(R"({"directory":true,"defaultPath":null})"));
    ASSERT_TRUE(folder.has_value()) << folder.error();
    const OpenDialogOptions chosen = open_dialog_options(*folder);
    EXPECT_TRUE(chosen.directories);
    EXPECT_FALSE(chosen.multiple);
    EXPECT_EQ(chosen.folder, std::nullopt);
    EXPECT_TRUE(chosen.filters.empty());

    // The faults sit at different depths: a string for a boolean, an object where a list belongs,
    // and a string for the extensions inside a filter.
    for (const char* wrong : {R"({"multiple":"yes"})", R"({"filters":{"name":"Audio"}})",
                              R"({"filters":[{"extensions":"m4a"}]})"}) {
        SCOPED_TRACE(wrong);
        const auto read =
            read_shell_arguments<shell_arguments::OpenDialog>("dialog.open", parsed_arguments(wrong));
        ASSERT_FALSE(read.has_value());
        EXPECT_TRUE(read.error().starts_with("invalid args for command `dialog.open`: ")) << read.error();
    }
}

}  // namespace
}  // namespace quorvale::platform
