/*
 * Tests the quick-recording controller against a fake window layer and a fake recorder. Events
 * enter through dispatch, quick_start, quick_stop, recording_changed or the tray hooks; the
 * controller then calls the fakes, and the tests compare its state with the window calls and the
 * errors reported. A successful start or stop of the fake recorder calls back into the controller
 * before it returns, so events nest inside the one being handled. The last test sends events from
 * several threads.
 */
#include "app/quick_controller.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace quorvale::app {
namespace {

using E = QuickEvent::Kind;
using records::RecordingType;

// The windows as the controller leaves them, and every operation in order.
class FakeQuickUi final : public QuickUi {
public:
    void show_popup() override { note("show_popup", popup_, true); }
    void hide_popup() override { note("hide_popup", popup_, false); }
    void show_pill() override { note("show_pill", pill_, true); }
    void hide_pill() override { note("hide_pill", pill_, false); }

    // Returns a copy made under the lock, so the caller can compare it while other threads still
    // add to the list.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    bool popup() const { return popup_; }
    bool pill() const { return pill_; }
    // A window operation that ran while another was running.
    bool overlapped() const { return overlapped_; }

private:
    // The busy flag is up for the length of the operation; finding it already up means two
    // operations ran at once. The overlap mark is never cleared, so one collision anywhere in a
    // test is enough to fail it.
    void note(const char* name, std::atomic<bool>& window, bool shown) {
        if (busy_.exchange(true)) {
            overlapped_ = true;
        }
        {
            // The lock covers the list only. Held for the whole operation, it would make the
            // callers wait for each other and hide the very overlap this looks for.
            std::lock_guard lock(mutex_);
            calls_.emplace_back(name);
        }
        window = shown;
        busy_ = false;
    }

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::atomic<bool> popup_{false};
    std::atomic<bool> pill_{false};
    std::atomic<bool> busy_{false};
    std::atomic<bool> overlapped_{false};
};

// A recorder whose start and stop report the recording change back into the controller, as the core's
// notification does.
class FakeRecorder final : public QuickRecorder {
public:
    bool recording() override { return is_recording; }
    base::Status start(const std::optional<std::string>& project, RecordingType type) override {
        // Noted before the error check, so a refused start is counted too.
        starts.push_back({project, type});
        if (start_error) {
            return base::fail(*start_error);
        }
        // The flag is set before the callback, so a controller that asks recording() from inside
        // it gets the new value.
        is_recording = true;
        if (auto target = controller.lock()) {
            target->recording_changed(true);
        }
        return {};
    }
    base::Status stop() override {
        ++stops;
        // A failed stop leaves the flag up and sends no callback, so the controller must reach
        // Idle without being told.
        if (stop_error) {
            return base::fail(*stop_error);
        }
        is_recording = false;
        if (auto target = controller.lock()) {
            target->recording_changed(false);
        }
        return {};
    }
    void report(const base::AppError& error) override {
        std::lock_guard lock(mutex);
        reported.push_back(error);
    }

    std::atomic<bool> is_recording{false};
    // Once set, an error fails every later call until the test clears it.
    std::optional<base::AppError> start_error;
    std::optional<base::AppError> stop_error;
    std::vector<std::pair<std::optional<std::string>, RecordingType>> starts;
    std::atomic<int> stops{0};
    std::mutex mutex;
    std::vector<base::AppError> reported;
    // Weak, so that the recorder does not keep alive the controller that was created with it.
    std::weak_ptr<QuickController> controller;
};

class QuickControllerTest : public ::testing::Test {
protected:
    std::shared_ptr<QuickController> make(bool recording = false) {
        // Set before create, because the controller's first state depends on whether a recording
        // is already running. The link back is made afterwards, since there is no controller to
        // point to until then.
        recorder->is_recording = recording;
        auto made = QuickController::create(recorder, ui);
        recorder->controller = made;
        return made;
    }

    std::shared_ptr<FakeRecorder> recorder = std::make_shared<FakeRecorder>();
    std::shared_ptr<FakeQuickUi> ui = std::make_shared<FakeQuickUi>();
};

TEST_F(QuickControllerTest, ShortcutOpensClosesAndOpensThePopupAndTheHotCornerNeverClosesIt) {
    auto controller = make();
    // Three presses open, close and open again, which ends in Popup. The hot corner then adds no
    // fourth window call.
    for (int i = 0; i < 3; ++i) {
        (void)controller->dispatch(QuickEvent::plain(E::Shortcut));
    }
    EXPECT_EQ(controller->state(), QuickState::Popup);
    const QuickOutcome corner = controller->dispatch(QuickEvent::plain(E::HotCorner));
    EXPECT_TRUE(corner.transition.ignored);
    EXPECT_EQ(ui->calls(), (std::vector<std::string>{"show_popup", "hide_popup", "show_popup"}));
}

TEST_F(QuickControllerTest, AQuickRecordingRunsThroughTheNestedReportsAndBackToIdle) {
    auto controller = make();
    (void)controller->dispatch(QuickEvent::plain(E::Shortcut));
    ASSERT_TRUE(controller->quick_start("Sales", RecordingType::brainstorm));
    // The start's own "recording changed" moved Starting to Recording; Started then changed nothing.
    EXPECT_EQ(controller->state(), QuickState::Recording);
    ASSERT_EQ(recorder->starts.size(), 1u);
    EXPECT_EQ(recorder->starts[0].first, "Sales");
    EXPECT_EQ(recorder->starts[0].second, RecordingType::brainstorm);

    EXPECT_EQ(controller->quick_start("Other", RecordingType::meeting).error().kind(),
              base::AppError::Kind::AlreadyRecording);

    const QuickOutcome stop = controller->dispatch(QuickEvent::plain(E::Shortcut));
    // The outcome holds the state the shortcut itself led to. The recorder's nested report has
    // already moved the controller on to Idle by the time dispatch returns, so the two differ.
    EXPECT_EQ(stop.transition.state, QuickState::Stopping);
    EXPECT_EQ(controller->state(), QuickState::Idle);
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_EQ(ui->calls(), (std::vector<std::string>{"show_popup", "hide_popup", "show_pill", "hide_pill"}));
    EXPECT_TRUE(recorder->reported.empty());
}

TEST_F(QuickControllerTest, AFailedStartIsReportedAnsweredAndLeavesThePopupClosedInIdle) {
    auto controller = make();
    recorder->start_error = base::AppError(base::AppError::Kind::MicPermissionDenied);
    (void)controller->dispatch(QuickEvent::plain(E::Shortcut));
    auto answer = controller->quick_start("Sales", RecordingType::meeting);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), base::AppError::Kind::MicPermissionDenied);
    EXPECT_EQ(controller->state(), QuickState::Idle);
    EXPECT_FALSE(ui->popup());
    EXPECT_FALSE(ui->pill());
    // The same error goes both ways: back to the caller as the answer and, exactly once, to the
    // recorder's report.
    ASSERT_EQ(recorder->reported.size(), 1u);
    EXPECT_EQ(recorder->reported[0].kind(), base::AppError::Kind::MicPermissionDenied);
}

TEST_F(QuickControllerTest, AStopFailureIsReportedUnlessNothingWasRecordingAndEndsInIdleEitherWay) {
    const struct {
        base::AppError error;
        bool reported;
    } cases[] = {
        {base::AppError(base::AppError::Kind::NotRecording), false},
        {base::io_error("disk full"), true},
    };
    for (const auto& each : cases) {
        // New fakes for each case, so the reported errors of one do not count in the next. They
        // must be in place before make, which hands them to the controller.
        recorder = std::make_shared<FakeRecorder>();
        ui = std::make_shared<FakeQuickUi>();
        auto controller = make(true);
        EXPECT_TRUE(ui->pill());
        recorder->stop_error = each.error;
        // The stop request itself succeeds even though the recorder fails; the failure is only
        // visible through report.
        EXPECT_TRUE(controller->quick_stop());
        EXPECT_EQ(controller->state(), QuickState::Idle);
        EXPECT_FALSE(ui->pill());
        EXPECT_EQ(recorder->reported.size(), each.reported ? 1u : 0u) << each.error.code();
    }
}

TEST_F(QuickControllerTest, QuickStopAnswersNotRecordingOnlyWhenNothingWasStarted) {
    const struct {
        QuickState state;
        bool fails;
    } cases[] = {
        {QuickState::Idle, true},
        {QuickState::Popup, true},
        {QuickState::Starting, false},
        {QuickState::Stopping, false},
    };
    for (const auto& each : cases) {
        // Built directly in the wanted state instead of through create, since Starting and
        // Stopping are passed through within a single call and could not be held otherwise.
        QuickController controller(recorder, ui, each.state);
        auto answer = controller.quick_stop();
        EXPECT_EQ(!answer.has_value(), each.fails) << static_cast<int>(each.state);
        if (!answer) {
            EXPECT_EQ(answer.error().kind(), base::AppError::Kind::NotRecording);
        }
        EXPECT_EQ(controller.state(), each.state);
    }
    // The recorder is shared by all four cases, so this shows that none of them reached it, not
    // even the two that answered with success.
    EXPECT_EQ(recorder->stops, 0);
}

TEST_F(QuickControllerTest, RecordingsFromElsewhereMoveThePillAndTrayStartsCarryNoProject) {
    auto controller = make();
    controller->recording_changed(true);
    EXPECT_EQ(controller->state(), QuickState::Recording);
    EXPECT_TRUE(ui->pill());
    controller->recording_changed(false);
    EXPECT_EQ(controller->state(), QuickState::Idle);
    EXPECT_FALSE(ui->pill());

    (void)controller->dispatch(QuickEvent::tray_start(std::nullopt, RecordingType::prompt));
    // One start in all: the recording that came from elsewhere only moved the state and the pill,
    // without asking the recorder for anything.
    ASSERT_EQ(recorder->starts.size(), 1u);
    EXPECT_EQ(recorder->starts[0].first, std::nullopt);
    EXPECT_EQ(controller->state(), QuickState::Recording);

    // Losing the focus matters to an open popup; here it must not disturb a running recording.
    controller->popup_lost_focus();
    EXPECT_EQ(controller->state(), QuickState::Recording);
}

// The tray reaches the controller only through its hooks.
TEST_F(QuickControllerTest, TheTraysStartAndStopRunThroughTheController) {
    auto controller = make();
    TrayRecordingHooks& tray = *controller;
    tray.tray_start("Weekly", RecordingType::brainstorm);
    ASSERT_EQ(recorder->starts.size(), 1u);
    EXPECT_EQ(recorder->starts[0],
              std::make_pair(std::optional<std::string>("Weekly"), RecordingType::brainstorm));
    EXPECT_EQ(controller->state(), QuickState::Recording);
    EXPECT_TRUE(ui->pill());
    tray.tray_stop();
    EXPECT_EQ(recorder->stops, 1);
    EXPECT_EQ(controller->state(), QuickState::Idle);

    // The test takes no answer from the tray's start, so it looks for the failure in the reported
    // errors.
    recorder->start_error = base::io_error("no microphone");
    tray.tray_start(std::nullopt, RecordingType::meeting);
    EXPECT_EQ(controller->state(), QuickState::Idle);
    ASSERT_EQ(recorder->reported.size(), 1u);
    EXPECT_EQ(recorder->reported[0].message(), "no microphone");
}

TEST_F(QuickControllerTest, ACoreAlreadyRecordingStartsInRecordingWithThePillShown) {
    auto controller = make(true);
    EXPECT_EQ(controller->state(), QuickState::Recording);
    // The pill is shown during creation, before any event arrives.
    EXPECT_EQ(ui->calls(), (std::vector<std::string>{"show_pill"}));
}

// Events from several threads at once: no deadlock, no two window operations at once, and the windows
// end matching the final state.
TEST_F(QuickControllerTest, EventsFromManyThreadsLeaveTheWindowsMatchingTheState) {
    auto controller = make();
    // No request to start a recording is in this list; the fake's list of starts has no lock and
    // must not grow from several threads.
    const QuickEvent events[] = {
        QuickEvent::plain(E::Shortcut),       QuickEvent::plain(E::HotCorner),
        QuickEvent::plain(E::Cancel),         QuickEvent::plain(E::TrayStop),
        QuickEvent::plain(E::QuickStop),      QuickEvent::recording_changed(true),
        QuickEvent::recording_changed(false),
    };
    std::vector<std::jthread> threads;
    for (unsigned seed = 0; seed < 4; ++seed) {
        threads.emplace_back([&, seed] {
            // Fixed seeds give each thread the same 2000 events in every run, 8000 in total; only
            // the way they interleave varies.
            std::mt19937 random(seed);
            for (int i = 0; i < 2000; ++i) {
                (void)controller->dispatch(events[random() % std::size(events)]);
            }
        });
    }
    // Clearing the vector joins the threads, so the state and the windows are read after the last
    // event.
    threads.clear();
    const QuickState state = controller->state();
    EXPECT_EQ(ui->popup(), state == QuickState::Popup);
    // The pill stays up while stopping, so both states count as shown; in any other state it must
    // be hidden.
    EXPECT_EQ(ui->pill(), state == QuickState::Recording || state == QuickState::Stopping);
    EXPECT_FALSE(ui->overlapped());
}

}  // namespace
}  // namespace quorvale::app
