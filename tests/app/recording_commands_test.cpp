/*
 * Sends recording and quick-start commands with JSON arguments through the command door and
 * compares the answers with the state of the core, the controller, the sent events and the files
 * on disk. The core and the controller are built over the same fake shell, so a recording started
 * by a plain command also moves the controller. Answers are reduced to one string each: the
 * result's text for a success, the error code for a failure.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_commands.hpp"
#include "app/quick_controller.hpp"
#include "app/quick_start_steps.hpp"
#include "app/recording_fixture.hpp"
#include "app/windows.hpp"
#include "support/door_harness.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;

// The recording and quick-start commands through the door, over a core that records from fake sources
// and the program's quick-start controller over the fake shell's windows.
class RecordingCommandsTest : public testing::RecordingFixture {
protected:
    void SetUp() override {
        core = make_recording_core();
        ASSERT_TRUE(create_app_windows(*shell));
        QuickStartSetup().build(shell, core);
        controller = shell->states().get<QuickController>();
    }

    // "null" or the result's JSON for a success, else the answer's code.
    std::string call(const std::string& command, const std::string& args = "{}") {
        // An unknown command fails the test here, whatever its text says. An error without a
        // "code" field comes back as its whole text, so it still shows up in the comparison.
        auto outcome = harness.call(command, args);
        EXPECT_TRUE(outcome.handled);
        if (outcome.ok) {
            return outcome.text;
        }
        return nlohmann::json::parse(outcome.text).value("code", outcome.text);
    }
    std::size_t statuses() const { return shell->events_named("recording-status").size(); }

    std::shared_ptr<AppCore> core;
    std::shared_ptr<QuickController> controller;
    AppCommands commands{2};
    // Built from the commands object's door, so it has to be declared after it.
    testing::DoorHarness harness{commands.door(), shell};
};

TEST_F(RecordingCommandsTest, StartStopAndDiscardAnswerWithTheirRecords) {
    EXPECT_EQ(call("stop_recording"), "not_recording");
    // A refused discard must send no status event, so the count is taken first and compared
    // afterwards.
    std::size_t before = statuses();
    EXPECT_EQ(call("discard_recording"), "not_recording");
    EXPECT_EQ(statuses(), before);

    // An argument the command does not know is no error.
    const auto started = nlohmann::json::parse(call("start_recording", R"({"ignored":true})"));
    EXPECT_EQ(started["recording"], true);
    EXPECT_EQ(started["project"], "Inbox");
    EXPECT_EQ(started["kind"], "meeting");
    EXPECT_EQ(started["dir"], "20250301-0900");
    EXPECT_EQ(started["capture"], "micOnly");
    // A recording started elsewhere moves the controller too.
    EXPECT_EQ(controller->state(), QuickState::Recording);
    EXPECT_EQ(call("start_recording"), "already_recording");
    speak();
    const auto stopped = nlohmann::json::parse(call("stop_recording"));
    EXPECT_EQ(stopped, nlohmann::json({{"path", (inbox() / "20250301-0900" / "audio.m4a").string()}}));
    EXPECT_EQ(controller->state(), QuickState::Idle);

    // The clock has not moved and the first recording still holds "20250301-0900", so this one
    // gets the suffix "-2", the folder checked below.
    ASSERT_NE(call("start_recording"), "already_recording");
    before = statuses();
    EXPECT_EQ(call("discard_recording"), "null");
    EXPECT_EQ(statuses(), before + 1);
    EXPECT_FALSE(fs::exists(inbox() / "20250301-0900-2"));
    // The one held job belongs to the stopped recording; the discarded one added none.
    EXPECT_EQ(held_jobs->held(), 1u);
}

TEST_F(RecordingCommandsTest, TheQuickStartCommandsFollowTheController) {
    // Nothing to stop or cancel: the controller says so without an "app-error".
    EXPECT_EQ(call("quick_stop"), "not_recording");
    EXPECT_EQ(call("quick_cancel"), "null");
    // A name with a leading dot and an empty name are both refused before anything starts, which
    // leaves the controller idle.
    EXPECT_EQ(call("quick_start", R"({"project":".hidden","kind":"prompt"})"), "invalid_project_name");
    EXPECT_EQ(call("quick_start", R"({"project":"","kind":"prompt"})"), "invalid_project_name");
    EXPECT_EQ(controller->state(), QuickState::Idle);
    EXPECT_TRUE(shell->events_named("app-error").empty());

    // A start error is the answer, and it is also reported.
    mic_error = base::AppError(base::AppError::Kind::MicUnavailable, "no input device");
    EXPECT_EQ(call("quick_start", R"({"project":"Sprint","kind":"prompt"})"), "mic_unavailable");
    EXPECT_EQ(errors_sent("mic_unavailable"), 1u);
    EXPECT_EQ(controller->state(), QuickState::Idle);
    mic_error.reset();

    EXPECT_EQ(call("quick_start", R"({"project":"Sprint","kind":"prompt"})"), "null");
    EXPECT_EQ(controller->state(), QuickState::Recording);
    EXPECT_TRUE(fs::is_directory(root() / "Sprint" / ".templates"));
    EXPECT_EQ(core->settings().lastProject, "Sprint");
    EXPECT_EQ(core->settings().lastType, records::RecordingType::prompt);
    // The refusal must also leave the running recording's project alone.
    EXPECT_EQ(call("quick_start", R"({"project":"Other","kind":"meeting"})"), "already_recording");
    EXPECT_EQ(core->recording_status().project, "Sprint");
    speak();
    EXPECT_EQ(call("quick_stop"), "null");
    EXPECT_EQ(controller->state(), QuickState::Idle);
    EXPECT_TRUE(fs::is_regular_file(root() / "Sprint" / "20250301-0900" / "audio.m4a"));
    EXPECT_TRUE(core->is_queued(root() / "Sprint" / "20250301-0900"));
}

}  // namespace
}  // namespace quorvale::app
