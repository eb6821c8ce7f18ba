/*
 * Drives the tray against a fake shell: building the icon, redrawing it when status events arrive,
 * and turning clicks into actions. Recording and pipeline statuses enter through the sink and come
 * out as a new menu and tooltip once the main thread has run. Clicks go the other way: an id
 * becomes an action, and starts and stops end in a controller found through the shell's states.
 * For showing the main window or leaving the program, handle_tray_action only returns an answer;
 * the menu event handler carries it out.
 */
#include "app/tray.hpp"

#include <gtest/gtest.h>

#include "app/core_fixture.hpp"
#include "app/windows.hpp"
#include "fakes/fake_blocking_pool.hpp"
#include "fakes/fake_job_spawner.hpp"

namespace quorvale::app {
namespace {

using records::RecordingType;
using Kind = TrayAction::Kind;

// The quick-start controller as the tray reaches it, noting each start and stop.
class NotingController final : public TrayRecordingHooks {
public:
    // An absent project is noted as "(last)" without a kind, whereas an empty name counts as
    // present: project "" with meeting gives "start  meeting", with two spaces.
    void tray_start(std::optional<std::string> project, RecordingType kind) override {
        calls.push_back("start " + project.value_or("(last)") +
                        (project ? " " + std::string(json::enum_name(kind)) : ""));
    }
    void tray_stop() override { calls.push_back("stop"); }
    std::vector<std::string> calls;
};

// The labels of the menu's top level, "---" for a separator.
std::vector<std::string> top_labels(const std::vector<platform::MenuItem>& menu) {
    std::vector<std::string> labels;
    for (const auto& item : menu) {
        labels.push_back(item.kind == platform::MenuItem::Kind::separator ? "---" : item.label);
    }
    return labels;
}

class TrayTest : public testing::CoreFixture {
protected:
    void SetUp() override {
        // The click test expects "open" to make the main window visible, so the windows are
        // created first.
        ASSERT_TRUE(create_app_windows(*shell));
        core = make_core(std::make_shared<testing::HeldJobSpawner>());
        // Registered under the interface type, because handle_tray_action gets only the shell and
        // the action and has to find the hooks there.
        shell->states().manage<TrayRecordingHooks>(controller);
    }

    std::shared_ptr<AppCore> core;
    std::shared_ptr<NotingController> controller = std::make_shared<NotingController>();
    std::shared_ptr<testing::InlineBlockingPool> pool = std::make_shared<testing::InlineBlockingPool>();
};

TEST_F(TrayTest, BuildMakesTheIdleIconAndRegistersTheView) {
    auto tray = std::make_shared<ProgramTray>(pool);
    ASSERT_TRUE(tray->build(shell, core));
    const auto icon = shell->tray();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->id, "main");
    EXPECT_EQ(icon->width, 32U);
    EXPECT_EQ(icon->height, 32U);
    // Four bytes for each pixel: 32 * 32 * 4 = 4096.
    EXPECT_EQ(icon->rgba.size(), 4096U);
    EXPECT_EQ(icon->tooltip, "Quorvale \u2014 next: Inbox \u00b7 meeting");
    EXPECT_EQ(top_labels(icon->menu),
              (std::vector<std::string>{"Open", "Start in Inbox \u00b7 Meeting", "Start in", "---", "Quit"}));
    // An empty library and the default settings: one project, Inbox, offering its last kind first.
    ASSERT_EQ(icon->menu[2].items.size(), 1U);
    EXPECT_EQ(icon->menu[2].items[0].label, "Inbox");
    EXPECT_EQ(icon->menu[2].items[0].items[0].label, "Last: Meeting");
    EXPECT_EQ(shell->states().get<TrayView>(), tray);
}

TEST_F(TrayTest, StatusEventsReshapeTheMenuOnTheMainThread) {
    auto tray = std::make_shared<ProgramTray>(pool);
    ASSERT_TRUE(tray->build(shell, core));
    // Switched after build, so that the icon already exists and only the later updates wait in the
    // queue.
    shell->set_main_thread(testing::FakeShell::MainThread::queued);

    records::RecordingStatus recording;
    recording.recording = true;
    recording.project = "R&D";
    sink->recording_status(recording, core->settings());
    // Five labels are the idle menu; the recording menu has four, so the count shows whether the
    // update has run.
    EXPECT_EQ(top_labels(shell->tray()->menu).size(), 5U);  // nothing yet: the main thread has not run
    shell->run_queued();
    EXPECT_EQ(top_labels(shell->tray()->menu),
              (std::vector<std::string>{"Open", "Stop recording", "---", "Quit"}));
    EXPECT_EQ(shell->tray()->tooltip, "Quorvale \u2014 recording R&D");

    // The stop brings the projects back; a failed run stays in the second line.
    records::PipelineStatus failed;
    failed.project = "R&D";
    failed.folder = "20250305-0907";
    failed.stage = records::PipelineStage::failed;
    // Both events are queued before one run, and the result must show both: the idle menu from the
    // first, the failure line from the second.
    sink->recording_status(records::RecordingStatus{}, core->settings());
    sink->pipeline_status(failed);
    shell->run_queued();
    EXPECT_EQ(top_labels(shell->tray()->menu),
              (std::vector<std::string>{"Open", "Start in Inbox \u00b7 Meeting", "Start in", "---", "Quit"}));
    EXPECT_EQ(shell->tray()->tooltip,
              "Quorvale \u2014 next: Inbox \u00b7 meeting\nFailed: open the window to retry");
}

TEST_F(TrayTest, ARefreshWithoutAnIconChangesNothing) {
    // No tray was built, so the refresh must neither fail nor create an icon.
    refresh_tray(shell, records::RecordingStatus{}, core->settings(), PipelineMemory{});
    EXPECT_FALSE(shell->tray());
}

TEST_F(TrayTest, ActionsAnswerWhatFollowsThem) {
    const std::pair<TrayAction, TrayAnswer> cases[] = {
        {TrayAction::of(Kind::open), TrayAnswer::show_main},
        {TrayAction::of(Kind::start), TrayAnswer::done},
        {{Kind::start_in, "a:b", RecordingType::brainstorm}, TrayAnswer::done},
        {{Kind::start_last, "Q&A", RecordingType::prompt}, TrayAnswer::done},
        {{Kind::start_in, "", RecordingType::meeting}, TrayAnswer::done},
        {TrayAction::of(Kind::stop), TrayAnswer::done},
        {TrayAction::of(Kind::quit), TrayAnswer::exit},
    };
    for (const auto& [action, answer] : cases) {
        EXPECT_EQ(handle_tray_action(*shell, action), answer) << tray_menu_id(action);
    }
    // The empty project goes to the controller too, which refuses and reports it.
    EXPECT_EQ(controller->calls, (std::vector<std::string>{"start (last)", "start a:b brainstorm",
                                                           "start Q&A prompt", "start  meeting", "stop"}));
    // The quit action was answered with exit, yet nothing has exited: acting on the answer is left
    // to the caller.
    EXPECT_EQ(shell->exit_code(), std::nullopt);
}

TEST_F(TrayTest, MenuClicksReachTheTrayAndTheAppMenu) {
    auto tray = std::make_shared<ProgramTray>(pool);
    ASSERT_TRUE(tray->build(shell, core));
    tray->on_menu_event(shell, "open");
    EXPECT_TRUE(shell->window("main")->visible);
    // Neither id names an action: the first has a capital letter in the type, the second is the
    // submenu's own id. Both must pass without reaching the controller.
    tray->on_menu_event(shell, "start-in:Meeting:Inbox");
    tray->on_menu_event(shell, "start-in");
    EXPECT_TRUE(controller->calls.empty());
    tray->on_menu_event(shell, "start-last:meeting:R&D");
    EXPECT_EQ(controller->calls, std::vector<std::string>{"start R&D meeting"});
    // The tray's parser does not know this id, yet the same handler still opens the settings
    // window.
    tray->on_menu_event(shell, "settings");
    EXPECT_TRUE(shell->window("settings")->visible);
    EXPECT_EQ(shell->exit_code(), std::nullopt);
    tray->on_menu_event(shell, "quit");
    EXPECT_EQ(shell->exit_code(), 0);
}

}  // namespace
}  // namespace quorvale::app
