#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/enums.hpp"

namespace quorvale::app {

enum class QuickState : std::uint8_t { Idle, Popup, Starting, Recording, Stopping };

// What reaches the quick-start controller, and from where.
struct QuickEvent {
    enum class Kind : std::uint8_t {
        Shortcut,          // the quick-start global shortcut
        HotCorner,         // the hot corner
        TrayStart,         // the tray's start items; without a project the kind is not used
        TrayStop,          // the tray's stop item
        QuickStart,        // the popup's start (a project is always given)
        Cancel,            // the popup's cancel and its loss of focus
        QuickStop,         // the quick stop command
        Started,           // the controller itself, after a start; `flag` says whether it succeeded
        Stopped,           // the controller itself, after a stop
        RecordingChanged,  // a recording began (`flag` true) or ended, by whatever road
    };
    Kind kind = Kind::Shortcut;
    std::optional<std::string> project;
    records::RecordingType recording_type = records::RecordingType::meeting;
    bool flag = false;

    static QuickEvent plain(Kind kind) { return QuickEvent{kind, std::nullopt, {}, false}; }
    static QuickEvent tray_start(std::optional<std::string> project, records::RecordingType type) {
        return QuickEvent{Kind::TrayStart, std::move(project), type, false};
    }
    static QuickEvent quick_start(std::string project, records::RecordingType type) {
        return QuickEvent{Kind::QuickStart, std::move(project), type, false};
    }
    static QuickEvent started(bool ok) { return QuickEvent{Kind::Started, std::nullopt, {}, ok}; }
    static QuickEvent recording_changed(bool recording) {
        return QuickEvent{Kind::RecordingChanged, std::nullopt, {}, recording};
    }
};

struct QuickEffect {
    enum class Kind : std::uint8_t { ShowPopup, HidePopup, Start, Stop, ShowPill, HidePill };
    Kind kind = Kind::ShowPopup;
    // For Start: the project (none: the last one, with the last kind) and the kind.
    std::optional<std::string> project;
    records::RecordingType recording_type = records::RecordingType::meeting;

    static QuickEffect of(Kind kind) { return QuickEffect{kind, std::nullopt, {}}; }

    friend bool operator==(const QuickEffect&, const QuickEffect&) = default;
};

struct QuickTransition {
    std::vector<QuickEffect> effects;
    // The event does not apply in this state: no effects, the state unchanged.
    bool ignored = false;
    QuickState state = QuickState::Idle;

    friend bool operator==(const QuickTransition&, const QuickTransition&) = default;
};

// What an event means in a state. Pure.
QuickTransition quick_transition(QuickState state, const QuickEvent& event);

}  // namespace quorvale::app
