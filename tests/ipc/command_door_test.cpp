/*
 * Tests how a door maps a command name to an installed function, and how a command's arguments are
 * read before a function would run. DoorTest sends calls through the harness, so they take the
 * route from name to reply. The argument tests go past the door: match_command() turns the name
 * into an id and argument_failure() reads the page's text against that command. Both halves
 * compare complete answer texts, so a change of wording in an answer shows up here.
 */
#include "ipc/command_door.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "fakes/fake_shell.hpp"
#include "ipc/answers.hpp"
#include "ipc/command_catalogue.hpp"
#include "support/door_harness.hpp"

namespace quorvale::ipc {
namespace {

using testing::DoorOutcome;

// A door with one command function installed, `search`, which answers its body's text.
class DoorTest : public ::testing::Test {
protected:
    DoorTest() {
        // The function has to send through call.reply itself; returning from it answers nothing.
        // The fixed text lets a test tell this answer from the door's own refusal.
        door.install(CommandId::search, [](Call call) { call.reply.send(answer_text("searched")); });
    }

    std::shared_ptr<testing::FakeShell> shell = std::make_shared<testing::FakeShell>();
    // The order of these members matters: door is built from runtime, and harness from door and
    // shell. Destruction runs the other way, so the harness goes first and the runtime outlives
    // the door.
    CommandRuntime runtime{2};
    CommandDoor door{runtime};
    testing::DoorHarness harness{door, shell};
};

// The plain string of an answer, decoded.
std::string plain_text(const DoorOutcome& outcome) {
    auto parsed = nlohmann::json::parse(outcome.text);
    // get<std::string>() would throw on an object or another type, so such an answer is returned
    // as a marked text that shows up in the failed comparison.
    return parsed.is_string() ? parsed.get<std::string>() : "not a plain string: " + outcome.text;
}

// The argument error the command answers for the page's argument text; empty when they read.
std::string argument_error(std::string_view command, std::string_view arguments) {
    // An unknown name gives an empty optional. It becomes a text of its own, so a misspelt command
    // in a table can't pass for arguments that read.
    const auto id = match_command(command);
    if (!id) {
        return "no such command";
    }
    // No function needs to be installed for this: only the id and the body are used. A missing
    // failure becomes the empty string, which the tables use for success.
    return argument_failure(*id, call_body_from_text(arguments)).value_or("");
}

TEST_F(DoorTest, TakesOnlyTheExactNameOfACommandWithAFunction) {
    struct Case {
        std::string name;
        bool handled;
    };
    // The near misses differ from `search` by case, a space, one letter or a trailing byte. The
    // case with an explicit length of 7 keeps the NUL after `search`; built from the literal
    // alone, the string would stop before the NUL and match.
    const Case cases[] = {
        {"search", true},
        {"get_settings", false},  // a command, but no function is installed for it
        {"Search", false},
        {"search ", false},
        {" search", false},
        {"searc", false},
        {"SEARCH", false},
        {"", false},
        {"abcdefg", false},  // 7 bytes: no command has that length
        {std::string(24, 's'), false},
        {std::string(25, 's'), false},
        {"screenshot_shortcut_status_", false},  // 27 bytes
        {std::string(4000, 'x'), false},
        {std::string("search\0", 7), false},
        {"event.listen", false},
    };
    for (const auto& each : cases) {
        auto outcome = harness.call(each.name);
        EXPECT_EQ(outcome.handled, each.handled) << each.name;
        // A known command without a function gets the same answer as an unknown name, with the
        // name echoed unchanged: `Search` gives `Command Search not found`.
        EXPECT_EQ(plain_text(outcome), each.handled ? "searched" : "Command " + each.name + " not found")
            << each.name;
    }
    EXPECT_EQ(harness.repeated_answers(), 0);
}

TEST_F(DoorTest, NamesTheCommandsWithoutAFunction) {
    const auto missing = door.missing_functions();
    // With one function installed the list is one short of the total; the two counts below show
    // that the absent one is search and that get_settings is listed once.
    EXPECT_EQ(missing.size(), command_count - 1);
    EXPECT_EQ(std::ranges::count(missing, CommandId::search), 0);
    EXPECT_EQ(std::ranges::count(missing, CommandId::get_settings), 1);
    for (const auto& command : command_catalogue()) {
        // Name to id and back has to give the same name. The dereference relies on match_command()
        // knowing each name in the catalogue.
        EXPECT_EQ(command_name(*match_command(command.name)), command.name);
    }
}

TEST(CommandArguments, AreReadInDeclaredOrderWithTheirErrorsNamed) {
    struct Case {
        std::string command;
        std::string arguments;
        std::string error;  // empty: the arguments read
    };
    // Several rules meet in this table. An optional argument such as `tab` may be missing or null,
    // while a required one such as `project` gives a missing key error for `{}` and a type error
    // for null. Keys are case-sensitive, so `Name` does not supply `name`. When several arguments
    // are missing, the error names one: `rename_project` with `{}` reports `from`. Unknown keys
    // are ignored. A raw bytes body fails even for the optional `tab`.
    const Case cases[] = {
        {"open_settings", "{}", ""},
        {"open_settings", R"({"tab":null})", ""},
        {"open_settings", R"({"tab":"network"})", ""},
        {"open_settings", R"({"tab":5})",
         "invalid args `tab` for command `open_settings`: invalid type: integer `5`, expected a string"},
        {"set_watch", R"({"on":true,"kind":"meeting"})", ""},
        {"set_watch", R"({"dir":"/srv/in","kind":"meeting"})",
         "invalid args `on` for command `set_watch`: command set_watch missing required key on"},
        {"set_last", R"({"project":"Work","kind":{"prompt":null}})", ""},
        {"set_last", R"({"project":"Work","kind":"x"})",
         "invalid args `kind` for command `set_last`: unknown variant `x`, expected one of `meeting`, "
         "`brainstorm`, `prompt`"},
        {"rename_project", "{}",
         "invalid args `from` for command `rename_project`: command rename_project missing required key "
         "from"},
        {"create_project", R"({"name":"Work","colour":[1,2]})", ""},
        {"create_project", R"({"Name":"Work"})",
         "invalid args `name` for command `create_project`: command create_project missing required key "
         "name"},
        {"snip_ready", R"({"id":7})", ""},
        {"probe_import", R"({"paths":[]})", ""},
        {"probe_import", R"({"paths":["/a.wav",1]})",
         "invalid args `paths` for command `probe_import`: invalid type: integer `1`, expected a string"},
        {"list_recordings", "{}",
         "invalid args `project` for command `list_recordings`: command list_recordings missing required key "
         "project"},
        {"list_recordings", R"({"project":null})",
         "invalid args `project` for command `list_recordings`: invalid type: null, expected a string"},
        {"quick_start", R"({"kind":"meeting"})",
         "invalid args `project` for command `quick_start`: command quick_start missing required key "
         "project"},
        {"set_screenshot_prefs", "{}",
         "invalid args `placement` for command `set_screenshot_prefs`: command set_screenshot_prefs missing "
         "required key placement"},
        {"set_root", R"({"root":5})",
         "invalid args `root` for command `set_root`: invalid type: integer `5`, expected a string"},
        // A body that is not JSON is raw bytes: it carries no keys, and a command without arguments does not
        // mind.
        {"set_root", "not json",
         "invalid args `root` for command `set_root`: command set_root expected a value for key root but the "
         "IPC call used a bytes payload"},
        {"open_settings", "\x01\x02",
         "invalid args `tab` for command `open_settings`: command open_settings expected a value for key tab "
         "but the IPC call used a bytes payload"},
        {"get_settings", "not json", ""},
        {"get_settings", R"({"unknown":true})", ""},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(argument_error(each.command, each.arguments), each.error)
            << each.command << " " << each.arguments;
    }
}

TEST(CommandArguments, OutOfRangeIdentifiersAreRefusedAsU32) {
    // These are the nearest integers outside the 32-bit unsigned range, one below 0 and one above
    // 4294967295. They are still integers, so the error speaks of the value and not of the type.
    for (std::string_view id : {"-1", "4294967296"}) {
        auto text = argument_error("snip_ready", R"({"id":)" + std::string(id) + "}");
        EXPECT_TRUE(text.starts_with("invalid args `id` for command `snip_ready`: invalid value")) << text;
        EXPECT_NE(text.find("u32"), std::string::npos) << text;
    }
    // A fraction and a quoted number are other kinds of JSON value, so they fail by type before a
    // range comes into it. The raw string keeps its inner quotes: the page sends "7", not 7.
    for (std::string_view id : {"7.5", R"("7")"}) {
        auto text = argument_error("snip_ready", R"({"id":)" + std::string(id) + "}");
        EXPECT_TRUE(text.starts_with("invalid args `id` for command `snip_ready`: invalid type")) << text;
    }
}

}  // namespace
}  // namespace quorvale::ipc
