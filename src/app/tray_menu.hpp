#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.hpp"
#include "records/records.hpp"

// The tray's menu: what each item does, the ids that carry it through the menu service and back, and the
// two forms of the menu (idle and recording). Pure: nothing here touches the shell or the disk.
namespace quorvale::app {

struct TrayAction {
    enum class Kind {
        open,        // show the main window
        start,       // start in the last project with the last kind
        stop,        // stop the running recording
        start_in,    // start a recording of `recording_kind` in `project`
        start_last,  // the same, offered as the kind the project used last
        quit,
    };
    Kind kind = Kind::open;
    std::string project;                                                      // start_in and start_last only
    records::RecordingType recording_kind = records::RecordingType::meeting;  // start_in and start_last only

    static TrayAction of(Kind kind) { return {kind, {}, records::RecordingType::meeting}; }
    friend bool operator==(const TrayAction&, const TrayAction&) = default;
};

// "open", "start", "stop", "quit", "start-in:" / "start-last:" + kind + ":" + project (unchanged).
std::string tray_menu_id(const TrayAction& action);
// The action of an id, or none. Only the first ":" after the kind separates, so a project may hold ":".
std::optional<TrayAction> parse_tray_menu_id(std::string_view id);

// The id of the submenu that holds the projects; it carries no action.
inline constexpr std::string_view start_in_menu_id = "start-in";

// Doubles every "&": the menu service reads a single one as a mnemonic marker.
std::string escape_menu_label(std::string_view label);

// One project of the "Start in" submenu, with the kind to offer as its last one.
struct TrayProject {
    std::string name;
    std::optional<records::RecordingType> kind;
    friend bool operator==(const TrayProject&, const TrayProject&) = default;
};

struct TrayMenuEntry {
    TrayAction action;
    std::string label;
    friend bool operator==(const TrayMenuEntry&, const TrayMenuEntry&) = default;
};

// Open; Stop recording while recording, else Start in {last project} · {last kind}; Quit.
std::vector<TrayMenuEntry> tray_top_entries(bool recording, const records::Settings& settings);

// The whole menu: the top entries, the "Start in" submenu after Start when there are projects, and a
// separator before Quit.
std::vector<platform::MenuItem> build_tray_menu(bool recording, const records::Settings& settings,
                                                const std::vector<TrayProject>& projects);

}  // namespace quorvale::app
