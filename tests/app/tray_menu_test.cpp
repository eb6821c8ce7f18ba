/*
 * Checks the tray menu as plain data, without a tray or a window. The recording flag, the settings
 * and the project list go into the builders, and the resulting items are flattened to text so that
 * a whole menu can be compared in one step. Ids are tested in both directions, since a click
 * brings back nothing but an id, and the action must be recovered from it. Labels and ids differ
 * on ampersands: the label doubles them, the id keeps the project's name as it is.
 */
#include "app/tray_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvale::app {
namespace {

using records::RecordingType;
using Kind = TrayAction::Kind;

// The menu as lines: "label [id]" for an item, "---" for a separator, a submenu's items indented under it.
void render(const std::vector<platform::MenuItem>& items, const std::string& indent,
            std::vector<std::string>& out) {
    for (const auto& item : items) {
        switch (item.kind) {
            case platform::MenuItem::Kind::separator:
                out.push_back(indent + "---");
                break;
            case platform::MenuItem::Kind::action:
                out.push_back(indent + item.label + " [" + item.id + "]");
                break;
            case platform::MenuItem::Kind::submenu:
                // A submenu shows its id only when it has one, so "Start in <start-in>" differs
                // from a project line such as "  Inbox", whose id must be empty for the comparison
                // to pass.
                out.push_back(indent + item.label + (item.id.empty() ? "" : " <" + item.id + ">"));
                render(item.items, indent + "  ", out);
                break;
        }
        // Runs for separators and submenus as well, so rendering a menu also checks that nothing
        // in it is greyed out.
        EXPECT_TRUE(item.enabled) << item.label;
    }
}

std::vector<std::string> render(const std::vector<platform::MenuItem>& items) {
    std::vector<std::string> out;
    render(items, "", out);
    return out;
}

TEST(TrayMenuId, EveryActionRoundTripsThroughItsId) {
    // An empty project still has an id: "start-in:meeting:" parses back to project "", while
    // "start-in:meeting" without the last colon is refused in the next test.
    const std::pair<TrayAction, std::string> cases[] = {
        {TrayAction::of(Kind::open), "open"},
        {TrayAction::of(Kind::start), "start"},
        {TrayAction::of(Kind::stop), "stop"},
        {TrayAction::of(Kind::quit), "quit"},
        {{Kind::start_in, "Inbox", RecordingType::meeting}, "start-in:meeting:Inbox"},
        {{Kind::start_in, "Ideas", RecordingType::brainstorm}, "start-in:brainstorm:Ideas"},
        {{Kind::start_last, "Q&A", RecordingType::prompt}, "start-last:prompt:Q&A"},
        // Only the first ":" after the kind separates: the rest is the project, colons and all.
        {{Kind::start_in, "a:b", RecordingType::meeting}, "start-in:meeting:a:b"},
        {{Kind::start_last, ":x:", RecordingType::brainstorm}, "start-last:brainstorm::x:"},
        {{Kind::start_in, "", RecordingType::meeting}, "start-in:meeting:"},
    };
    for (const auto& [action, id] : cases) {
        EXPECT_EQ(tray_menu_id(action), id);
        EXPECT_EQ(parse_tray_menu_id(id), action) << id;
    }
}

// Matching is exact: another letter case, a trailing space or a longer word such as "quit-app"
// makes an id unknown. "start-in" has to be refused because the submenu itself carries that id.
// "settings" is no tray action either, which leaves it to the app menu.
TEST(TrayMenuId, IdsThatNameNoActionAreIgnored) {
    for (const char* id :
         {"", "Open", "QUIT", "start-in", "start-in:", "start-in:meeting", "start-in:Meeting:Inbox",
          "start-last:MEETING:Inbox", "start-in:talk:Inbox", "start-last:", "start-out:meeting:x", "open ",
          "settings", "quit-app", "zoom-in", "kind:meeting"}) {
        EXPECT_EQ(parse_tray_menu_id(id), std::nullopt) << id;
    }
}

// Ampersands are doubled one by one, even next to each other: "&&" becomes "&&&&". Common menu
// toolkits read a single one as an access-key mark.
TEST(TrayMenuLabels, OnlyAmpersandsAreDoubled) {
    const std::pair<std::string, std::string> cases[] = {
        {"Inbox", "Inbox"}, {"R&D", "R&&D"}, {"&&", "&&&&"}, {"&", "&&"}, {"a_b:c", "a_b:c"}, {"", ""},
    };
    for (const auto& [name, label] : cases) {
        EXPECT_EQ(escape_menu_label(name), label);
    }
}

TEST(TrayMenu, TopEntriesFollowTheRecordingFlagAndTheLastChoice) {
    records::Settings settings;
    EXPECT_EQ(tray_top_entries(false, settings),
              (std::vector<TrayMenuEntry>{{TrayAction::of(Kind::open), "Open"},
                                          {TrayAction::of(Kind::start), "Start in Inbox \u00b7 Meeting"},
                                          {TrayAction::of(Kind::quit), "Quit"}}));
    EXPECT_EQ(tray_top_entries(true, settings),
              (std::vector<TrayMenuEntry>{{TrayAction::of(Kind::open), "Open"},
                                          {TrayAction::of(Kind::stop), "Stop recording"},
                                          {TrayAction::of(Kind::quit), "Quit"}}));
    settings.lastProject = "R&D";
    settings.lastType = RecordingType::prompt;
    EXPECT_EQ(tray_top_entries(false, settings)[1].label, "Start in R&&D \u00b7 Prompt");
}

TEST(TrayMenu, IdleMenuHoldsAProjectSubmenuForEachProject) {
    records::Settings settings;
    const std::vector<TrayProject> projects{
        {"Inbox", RecordingType::meeting}, {"R&D", std::nullopt}, {"a:b", RecordingType::brainstorm}};
    // "R&D" has no known kind, so its submenu lacks both the "Last" item and the separator below
    // it.
    EXPECT_EQ(render(build_tray_menu(false, settings, projects)),
              (std::vector<std::string>{
                  "Open [open]",
                  "Start in Inbox \u00b7 Meeting [start]",
                  "Start in <start-in>",
                  "  Inbox",
                  "    Last: Meeting [start-last:meeting:Inbox]",
                  "    ---",
                  "    Meeting [start-in:meeting:Inbox]",
                  "    Brainstorm [start-in:brainstorm:Inbox]",
                  "    Prompt [start-in:prompt:Inbox]",
                  "  R&&D",
                  "    Meeting [start-in:meeting:R&D]",
                  "    Brainstorm [start-in:brainstorm:R&D]",
                  "    Prompt [start-in:prompt:R&D]",
                  "  a:b",
                  "    Last: Brainstorm [start-last:brainstorm:a:b]",
                  "    ---",
                  "    Meeting [start-in:meeting:a:b]",
                  "    Brainstorm [start-in:brainstorm:a:b]",
                  "    Prompt [start-in:prompt:a:b]",
                  "---",
                  "Quit [quit]",
              }));
}

TEST(TrayMenu, RecordingMenuAndEmptyProjectListHaveNoStartInSubmenu) {
    records::Settings settings;
    const std::vector<TrayProject> projects{{"Inbox", RecordingType::meeting}};
    // A project is passed in, yet the recording flag alone removes the submenu.
    EXPECT_EQ(render(build_tray_menu(true, settings, projects)),
              (std::vector<std::string>{"Open [open]", "Stop recording [stop]", "---", "Quit [quit]"}));
    // With no projects the plain start entry remains, because it is built from the settings and
    // not from the list.
    EXPECT_EQ(render(build_tray_menu(false, settings, {})),
              (std::vector<std::string>{"Open [open]", "Start in Inbox \u00b7 Meeting [start]", "---",
                                        "Quit [quit]"}));
}

TEST(TrayMenu, AnAmpersandProjectsItemsStartInThatVeryProject) {
    records::Settings settings;
    const auto menu = build_tray_menu(false, settings, {{"Q&A", RecordingType::prompt}});
    // Index 2 is the "Start in" submenu, after the open and start entries; at() throws if the menu
    // is shorter instead of reading past its end.
    const platform::MenuItem& project = menu.at(2).items.at(0);
    EXPECT_EQ(project.label, "Q&&A");
    for (const auto& item : project.items) {
        if (item.kind != platform::MenuItem::Kind::action) {
            continue;
        }
        auto action = parse_tray_menu_id(item.id);
        // Stops the test before an empty optional is dereferenced.
        ASSERT_TRUE(action) << item.id;
        EXPECT_EQ(action->project, "Q&A");
    }
}

}  // namespace
}  // namespace quorvale::app
