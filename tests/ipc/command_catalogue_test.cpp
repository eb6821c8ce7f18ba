/*
 * Checks the command and event tables against fixed sizes, order and entry contents. The command
 * tests walk the whole list from command_catalogue() and look up single entries with
 * find_command(), which returns a pointer that is null for an unknown name. The event test reads
 * the table by position and also through the typed constants, whose payload types are settled at
 * compile time.
 */
#include <gtest/gtest.h>

#include <set>

#include "ipc/command_catalogue.hpp"
#include "ipc/events.hpp"

namespace quorvale::ipc {
namespace {

TEST(CommandCatalogue, HoldsEveryCommandOnceInOrder) {
    auto commands = command_catalogue();
    ASSERT_EQ(commands.size(), 83u);
    EXPECT_EQ(commands.front().name, "get_settings");
    EXPECT_EQ(commands.back().name, "set_auto_update");
    std::set<std::string_view> names;
    std::vector<std::string_view> synchronous;
    for (const CommandInfo& command : commands) {
        // insert() reports false in second when the name is already in the set, so a repeated
        // command fails here with its name printed.
        EXPECT_TRUE(names.insert(command.name).second) << command.name;
        if (command.synchronous) {
            synchronous.push_back(command.name);
        }
    }
    // Comparing vectors also fixes the order: the synchronous commands have to come in this
    // sequence in the catalogue.
    EXPECT_EQ(synchronous,
              (std::vector<std::string_view>{"snip_session", "snip_ready", "snip_finish", "languages"}));
}

TEST(CommandCatalogue, EntriesCarryStatesArgumentsAndResults) {
    const CommandInfo* shortcut = find_command("set_shortcut");
    ASSERT_NE(shortcut, nullptr);
    EXPECT_EQ(std::vector<std::string_view>(shortcut->states.begin(), shortcut->states.end()),
              (std::vector<std::string_view>{"core", "shortcut_manager"}));
    ASSERT_EQ(shortcut->arguments.size(), 1u);
    EXPECT_EQ(shortcut->arguments[0].key, "accelerator");
    EXPECT_EQ(shortcut->result, "ShortcutStatus");

    const CommandInfo* finish = find_command("snip_finish");
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(finish->arguments[1].type, "SnipArea?");
    EXPECT_EQ(finish->result, "none");
    EXPECT_EQ(find_command("install_update")->states.size(), 3u);
    EXPECT_TRUE(find_command("open_link")->states.empty());
    EXPECT_EQ(find_command("export_recording")->result, "ShareResult?");
    EXPECT_EQ(find_command("email_recording")->doc,
              "Saves the package in the export folder (Downloads by default), opens a mail draft with the "
              "summary and "
              "shows\nthe file so it can be dragged into the draft: `mailto:` can't attach files.");
    // Lookup is case-sensitive: one capital letter is enough to find nothing.
    EXPECT_EQ(find_command("Get_settings"), nullptr);
}

TEST(EventCatalogue, NamesAndPayloads) {
    auto events = event_catalogue();
    ASSERT_EQ(events.size(), 14u);
    EXPECT_EQ(events::recording_status.name, "recording-status");
    EXPECT_EQ(events::menu_action.name, "menu-action");
    // The const is part of the expected type because decltype of a constant keeps it.
    static_assert(std::is_same_v<decltype(events::recording_level), const Event<records::RecordingLevel>>);
    static_assert(std::is_same_v<decltype(events::import_offer), const Event<void>>);
    EXPECT_EQ(events[6].name, "writer-download");
    EXPECT_EQ(events[6].payload, "WhisperDownloadEvent");
}

}  // namespace
}  // namespace quorvale::ipc
