/*
 * Checks quick_transition as a plain function from a state and an event to a next state, a list of
 * effects and an ignored flag. No shell, window or recorder is involved: effects are compared as
 * values and not carried out. The main test walks a table of five states against twelve events, 60
 * rows in all, so a new state or event needs its rows added by hand. A separate test covers a tray
 * start that names no project.
 */
#include "app/quick_transition.hpp"

#include <gtest/gtest.h>

namespace quorvale::app {
namespace {

using E = QuickEvent::Kind;
using F = QuickEffect::Kind;
using S = QuickState;
using records::RecordingType;

// The rows keep pointers to these events, so they live at namespace scope and outlast the table.
const QuickEvent shortcut = QuickEvent::plain(E::Shortcut);
const QuickEvent hot_corner = QuickEvent::plain(E::HotCorner);
// Project and type differ from those of quick_start below, so an effect filled from the wrong
// event, or with fixed values, would not compare equal.
const QuickEvent tray_start = QuickEvent::tray_start("Weekly", RecordingType::brainstorm);
const QuickEvent tray_stop = QuickEvent::plain(E::TrayStop);
const QuickEvent quick_start = QuickEvent::quick_start("Sales", RecordingType::prompt);
const QuickEvent cancel = QuickEvent::plain(E::Cancel);
const QuickEvent quick_stop = QuickEvent::plain(E::QuickStop);
const QuickEvent started_ok = QuickEvent::started(true);
const QuickEvent started_failed = QuickEvent::started(false);
const QuickEvent stopped = QuickEvent::plain(E::Stopped);
const QuickEvent began = QuickEvent::recording_changed(true);
const QuickEvent ended = QuickEvent::recording_changed(false);

const QuickEffect show_popup = QuickEffect::of(F::ShowPopup);
const QuickEffect hide_popup = QuickEffect::of(F::HidePopup);
const QuickEffect show_pill = QuickEffect::of(F::ShowPill);
const QuickEffect hide_pill = QuickEffect::of(F::HidePill);
const QuickEffect stop = QuickEffect::of(F::Stop);
// The start effects carry the project and type of the event that caused them; comparing whole
// effects therefore also checks that both values are passed on.
const QuickEffect start_tray{F::Start, "Weekly", RecordingType::brainstorm};
const QuickEffect start_quick{F::Start, "Sales", RecordingType::prompt};

struct Row {
    S state;
    const QuickEvent* event;
    const char* name;
    // Not the same as having no effects. Stopped in Idle is accepted with nothing to do, so this
    // is false, while Cancel in Idle does not apply there and is true; both leave the state at
    // Idle with an empty list.
    bool ignored;
    S next;
    // Compared in order: when a recording begins under the popup, the popup has to be hidden
    // before the pill is shown.
    std::vector<QuickEffect> effects;
};

// Every state against every event, both values of the events that carry a flag.
const std::vector<Row>& table() {
    // A start or stop can be reported twice, by its own answer and by RecordingChanged, in either
    // order. From Starting, RecordingChanged true leads to Recording and shows the pill; a Started
    // true that follows is accepted in Recording with no effects, so the pill is shown once.
    // Likewise Stopped takes Stopping to Idle and hides the pill, and a later RecordingChanged
    // false finds Idle and does nothing. While Starting or Stopping, the user's own events are all
    // ignored, so a second key press cannot start or stop twice.
    static const std::vector<Row> rows = {
        {S::Idle, &shortcut, "Shortcut", false, S::Popup, {show_popup}},
        {S::Idle, &hot_corner, "HotCorner", false, S::Popup, {show_popup}},
        {S::Idle, &tray_start, "TrayStart", false, S::Starting, {start_tray}},
        {S::Idle, &tray_stop, "TrayStop", true, S::Idle, {}},
        {S::Idle, &quick_start, "QuickStart", false, S::Starting, {start_quick}},
        {S::Idle, &cancel, "Cancel", true, S::Idle, {}},
        {S::Idle, &quick_stop, "QuickStop", true, S::Idle, {}},
        {S::Idle, &started_ok, "Started true", true, S::Idle, {}},
        {S::Idle, &started_failed, "Started false", true, S::Idle, {}},
        {S::Idle, &stopped, "Stopped", false, S::Idle, {}},
        {S::Idle, &began, "RecordingChanged true", false, S::Recording, {show_pill}},
        {S::Idle, &ended, "RecordingChanged false", false, S::Idle, {}},

        {S::Popup, &shortcut, "Shortcut", false, S::Idle, {hide_popup}},
        {S::Popup, &hot_corner, "HotCorner", true, S::Popup, {}},
        {S::Popup, &tray_start, "TrayStart", false, S::Starting, {hide_popup, start_tray}},
        {S::Popup, &tray_stop, "TrayStop", true, S::Popup, {}},
        {S::Popup, &quick_start, "QuickStart", false, S::Starting, {hide_popup, start_quick}},
        {S::Popup, &cancel, "Cancel", false, S::Idle, {hide_popup}},
        {S::Popup, &quick_stop, "QuickStop", true, S::Popup, {}},
        {S::Popup, &started_ok, "Started true", true, S::Popup, {}},
        {S::Popup, &started_failed, "Started false", true, S::Popup, {}},
        {S::Popup, &stopped, "Stopped", true, S::Popup, {}},
        {S::Popup, &began, "RecordingChanged true", false, S::Recording, {hide_popup, show_pill}},
        {S::Popup, &ended, "RecordingChanged false", true, S::Popup, {}},

        {S::Starting, &shortcut, "Shortcut", true, S::Starting, {}},
        {S::Starting, &hot_corner, "HotCorner", true, S::Starting, {}},
        {S::Starting, &tray_start, "TrayStart", true, S::Starting, {}},
        {S::Starting, &tray_stop, "TrayStop", true, S::Starting, {}},
        {S::Starting, &quick_start, "QuickStart", true, S::Starting, {}},
        {S::Starting, &cancel, "Cancel", true, S::Starting, {}},
        {S::Starting, &quick_stop, "QuickStop", true, S::Starting, {}},
        {S::Starting, &started_ok, "Started true", false, S::Recording, {show_pill}},
        {S::Starting, &started_failed, "Started false", false, S::Idle, {}},
        {S::Starting, &stopped, "Stopped", true, S::Starting, {}},
        {S::Starting, &began, "RecordingChanged true", false, S::Recording, {show_pill}},
        {S::Starting, &ended, "RecordingChanged false", true, S::Starting, {}},

        {S::Recording, &shortcut, "Shortcut", false, S::Stopping, {stop}},
        {S::Recording, &hot_corner, "HotCorner", true, S::Recording, {}},
        {S::Recording, &tray_start, "TrayStart", true, S::Recording, {}},
        {S::Recording, &tray_stop, "TrayStop", false, S::Stopping, {stop}},
        {S::Recording, &quick_start, "QuickStart", true, S::Recording, {}},
        {S::Recording, &cancel, "Cancel", true, S::Recording, {}},
        {S::Recording, &quick_stop, "QuickStop", false, S::Stopping, {stop}},
        {S::Recording, &started_ok, "Started true", false, S::Recording, {}},
        {S::Recording, &started_failed, "Started false", false, S::Recording, {}},
        {S::Recording, &stopped, "Stopped", true, S::Recording, {}},
        {S::Recording, &began, "RecordingChanged true", false, S::Recording, {}},
        {S::Recording, &ended, "RecordingChanged false", false, S::Idle, {hide_pill}},

        {S::Stopping, &shortcut, "Shortcut", true, S::Stopping, {}},
        {S::Stopping, &hot_corner, "HotCorner", true, S::Stopping, {}},
        {S::Stopping, &tray_start, "TrayStart", true, S::Stopping, {}},
        {S::Stopping, &tray_stop, "TrayStop", true, S::Stopping, {}},
        {S::Stopping, &quick_start, "QuickStart", true, S::Stopping, {}},
        {S::Stopping, &cancel, "Cancel", true, S::Stopping, {}},
        {S::Stopping, &quick_stop, "QuickStop", true, S::Stopping, {}},
        {S::Stopping, &started_ok, "Started true", true, S::Stopping, {}},
        {S::Stopping, &started_failed, "Started false", true, S::Stopping, {}},
        {S::Stopping, &stopped, "Stopped", false, S::Idle, {hide_pill}},
        {S::Stopping, &began, "RecordingChanged true", true, S::Stopping, {}},
        {S::Stopping, &ended, "RecordingChanged false", false, S::Idle, {hide_pill}},
    };
    return rows;
}

TEST(QuickTransition, EveryStateAgainstEveryEvent) {
    for (const Row& row : table()) {
        const QuickTransition got = quick_transition(row.state, *row.event);
        // One test covers all the rows, so each failure message has to name its row; the state
        // appears there as its enum number. The checks are non-fatal, and the remaining rows still
        // run after a mismatch.
        const std::string where = "state " + std::to_string(static_cast<int>(row.state)) + ", " + row.name;
        EXPECT_EQ(got.ignored, row.ignored) << where;
        EXPECT_EQ(got.state, row.next) << where;
        EXPECT_EQ(got.effects, row.effects) << where;
    }
}

TEST(QuickTransition, TrayStartWithoutProjectStartsWithoutOne) {
    // The missing project has to reach the effect as nullopt. An empty string or a default name
    // filled in here would hide from whoever carries out the effect that none was chosen.
    const QuickTransition got =
        quick_transition(S::Idle, QuickEvent::tray_start(std::nullopt, RecordingType::prompt));
    // Fatal, because the next checks index the first effect.
    ASSERT_EQ(got.effects.size(), 1u);
    EXPECT_EQ(got.effects[0].kind, F::Start);
    EXPECT_EQ(got.effects[0].project, std::nullopt);
}

}  // namespace
}  // namespace quorvale::app
