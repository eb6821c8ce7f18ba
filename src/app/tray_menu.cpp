/*
 * Turns tray actions into menu items, and the ids of clicked items back into actions. An item
 * carries its whole action in its id, so a click needs no table of what the menu held when it was
 * built. `tray_menu_id` writes the ids and `parse_tray_menu_id` reads them; both use the same
 * prefixes and the same table of plain ids, so a change there reaches both directions. Labels are
 * escaped for display, while ids keep the project's name as it is.
 */
#include "app/tray_menu.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "json/enum_names.hpp"
#include "storage/recording_title.hpp"

namespace quorvale::app {

namespace {

using Kind = TrayAction::Kind;

// The colon belongs to the prefix, so the submenu's own id "start-in" does not match it and parses
// to no action.
constexpr std::string_view start_in_prefix = "start-in:";
constexpr std::string_view start_last_prefix = "start-last:";

constexpr std::array<std::pair<Kind, std::string_view>, 4> plain_ids{{
    {Kind::open, "open"},
    {Kind::start, "start"},
    {Kind::stop, "stop"},
    {Kind::quit, "quit"},
}};

// This is also the order in which each project's submenu lists the kinds.
constexpr std::array recording_kinds{records::RecordingType::meeting, records::RecordingType::brainstorm,
                                     records::RecordingType::prompt};

// The text after a "start-in:" or "start-last:" prefix: the lower-case kind, ":", then the project.
std::optional<TrayAction> parse_kind_and_project(Kind kind, std::string_view rest) {
    // For "start-in:meeting:A:B" the rest is "meeting:A:B", which gives the kind "meeting" and the
    // project "A:B".
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    auto recording_kind = json::enum_from_name<records::RecordingType>(rest.substr(0, colon));
    if (!recording_kind) {
        return std::nullopt;
    }
    return TrayAction{kind, std::string(rest.substr(colon + 1)), *recording_kind};
}

// The label is passed on unchanged, so a caller that puts a project's name in it must escape the
// name first.
platform::MenuItem action_item(const TrayAction& action, std::string label) {
    return {platform::MenuItem::Kind::action, tray_menu_id(action), std::move(label), true, {}};
}

platform::MenuItem separator() {
    return {platform::MenuItem::Kind::separator, {}, {}, true, {}};
}

// The name is escaped for the label only: a project "R&D" is shown from "R&&D", but its items' ids
// hold "R&D", so a click names the real project.
platform::MenuItem project_submenu(const TrayProject& project) {
    platform::MenuItem menu{platform::MenuItem::Kind::submenu, {}, escape_menu_label(project.name), true, {}};
    // A project without a known last kind gets neither the "Last" item nor the separator, just the
    // three kinds.
    if (project.kind) {
        menu.items.push_back(
            action_item({Kind::start_last, project.name, *project.kind},
                        fmt::format("Last: {}", storage::recording_kind_title(*project.kind))));
        menu.items.push_back(separator());
    }
    for (const auto kind : recording_kinds) {
        menu.items.push_back(action_item({Kind::start_in, project.name, kind},
                                         std::string(storage::recording_kind_title(kind))));
    }
    return menu;
}

platform::MenuItem start_in_submenu(const std::vector<TrayProject>& projects) {
    platform::MenuItem menu{
        platform::MenuItem::Kind::submenu, std::string(start_in_menu_id), "Start in", true, {}};
    for (const auto& project : projects) {
        menu.items.push_back(project_submenu(project));
    }
    return menu;
}

}  // namespace

std::string tray_menu_id(const TrayAction& action) {
    switch (action.kind) {
        case Kind::start_in:
        case Kind::start_last:
            return fmt::format("{}{}:{}", action.kind == Kind::start_in ? start_in_prefix : start_last_prefix,
                               json::enum_name(action.recording_kind), action.project);
        default:
            for (const auto& [kind, id] : plain_ids) {
                if (kind == action.kind) {
                    return std::string(id);
                }
            }
            // A kind missing from the table gets an empty id, which parses back to no action; a
            // new plain kind therefore needs its row there.
            return {};
    }
}

std::optional<TrayAction> parse_tray_menu_id(std::string_view id) {
    if (id.starts_with(start_in_prefix)) {
        return parse_kind_and_project(Kind::start_in, id.substr(start_in_prefix.size()));
    }
    if (id.starts_with(start_last_prefix)) {
        return parse_kind_and_project(Kind::start_last, id.substr(start_last_prefix.size()));
    }
    for (const auto& [kind, plain] : plain_ids) {
        if (plain == id) {
            return TrayAction::of(kind);
        }
    }
    return std::nullopt;
}

std::string escape_menu_label(std::string_view label) {
    std::string escaped;
    escaped.reserve(label.size());
    for (const char c : label) {
        escaped += c;
        if (c == '&') {
            escaped += '&';
        }
    }
    return escaped;
}

std::vector<TrayMenuEntry> tray_top_entries(bool recording, const records::Settings& settings) {
    std::vector<TrayMenuEntry> entries{{TrayAction::of(Kind::open), "Open"}};
    if (recording) {
        entries.push_back({TrayAction::of(Kind::stop), "Stop recording"});
    } else {
        // The project's name is escaped here because `build_tray_menu` uses the entry's label as
        // it is.
        entries.push_back({TrayAction::of(Kind::start),
                           fmt::format("Start in {} \u00b7 {}", escape_menu_label(settings.lastProject),
                                       storage::recording_kind_title(settings.lastType))});
    }
    entries.push_back({TrayAction::of(Kind::quit), "Quit"});
    return entries;
}

// Idle with projects, this gives Open, Start, "Start in", a separator and Quit; while recording,
// Open, Stop, a separator and Quit.
std::vector<platform::MenuItem> build_tray_menu(bool recording, const records::Settings& settings,
                                                const std::vector<TrayProject>& projects) {
    std::vector<platform::MenuItem> menu;
    for (const auto& entry : tray_top_entries(recording, settings)) {
        if (entry.action.kind == Kind::quit) {
            menu.push_back(separator());
        }
        menu.push_back(action_item(entry.action, entry.label));
        // The start entry exists only in the idle form, so the submenu stays out of the recording
        // menu even if projects are passed.
        if (entry.action.kind == Kind::start && !projects.empty()) {
            menu.push_back(start_in_submenu(projects));
        }
    }
    return menu;
}

}  // namespace quorvale::app
