#include "app/app_menu.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "app/tray_menu.hpp"
#include "app/window_set.hpp"
#include "app/windows.hpp"
#include "fakes/fake_blocking_pool.hpp"
#include "fakes/fake_shell.hpp"
#include "fakes/fake_updater_service.hpp"
#include "net/update/updates.hpp"
#include "support/service_answers.hpp"

namespace quorvale::app {
namespace {

using Kind = AppMenuCommand::Kind;
using records::MenuAction;
using testing::EmittedEvent;

// Holds the tasks handed over until the test runs them, so a test sees what waits for the pool.
class HeldBlockingPool final : public BlockingPool {
public:
    void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void run_all() {
        while (!tasks.empty()) {
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
    std::deque<std::function<void()>> tasks;
};

class AppMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ShellConfig config;
        config.window_event = [this](const platform::ShellHandle& app, std::string_view label,
                                     const platform::WindowEvent& event) {
            on_window_event(app, inline_pool, label, event);
        };
        shell->install(std::move(config));
        ASSERT_TRUE(create_app_windows(*shell));
    }
    ~AppMenuTest() override { shell->states().clear(); }

    std::vector<EmittedEvent> menu_actions() const { return shell->events_named("menu-action"); }

    std::shared_ptr<testing::FakeShell> shell = std::make_shared<testing::FakeShell>();
    testing::InlineBlockingPool inline_pool;
    HeldBlockingPool pool;
};

TEST(AppMenuIds, EveryIdOfTheTableParsesToItsCommand) {
    const std::pair<std::string_view, AppMenuCommand> cases[] = {
        {"settings", {Kind::open_settings, false, std::nullopt}},
        {"about", {Kind::about, false, std::nullopt}},
        {"check-updates", {Kind::about, true, std::nullopt}},
        {"close-window", {Kind::close_window, false, std::nullopt}},
        {"quit-app", {Kind::quit_app, false, std::nullopt}},
        {"welcome", {Kind::welcome, false, std::nullopt}},
        {"new-project", {Kind::forward, false, MenuAction::new_project}},
        {"import-audio", {Kind::forward, false, MenuAction::import_audio}},
        {"toggle-recording", {Kind::forward, false, MenuAction::toggle_recording}},
        {"kind:meeting", {Kind::forward, false, MenuAction::kind_meeting}},
        {"kind:brainstorm", {Kind::forward, false, MenuAction::kind_brainstorm}},
        {"kind:prompt", {Kind::forward, false, MenuAction::kind_prompt}},
        {"zoom-in", {Kind::zoom, false, MenuAction::zoom_in}},
        {"zoom-out", {Kind::zoom, false, MenuAction::zoom_out}},
        {"zoom-reset", {Kind::zoom, false, MenuAction::zoom_reset}},
    };
    for (const auto& [id, command] : cases) {
        EXPECT_EQ(parse_menu_id(id), command) << id;
        // No id is taken by both the app menu and the tray.
        EXPECT_EQ(parse_tray_menu_id(id), std::nullopt) << id;
    }
    for (std::string_view id : {"", "Settings", "QUIT-APP", "kind:Meeting", "zoom", "settings ", "open",
                                "start", "stop", "quit", "start-in:meeting:Inbox", "start-in"}) {
        EXPECT_EQ(parse_menu_id(id), std::nullopt) << id;
    }
}

TEST_F(AppMenuTest, UnknownIdsAreRefusedByTheCommandAndIgnoredByTheMenu) {
    const auto before = shell->log_lines().size();
    for (std::string_view id : {"Settings", "start", "nothing"}) {
        auto answer = menu_command(shell, pool, id);
        ASSERT_FALSE(answer) << id;
        EXPECT_EQ(answer.error(), base::AppError(base::AppError::Kind::Settings, "Unknown menu command"));
        EXPECT_EQ(answer.error().code(), "settings_error");
        handle_menu_action(shell, pool, id);
    }
    EXPECT_EQ(shell->log_lines().size(), before);
    EXPECT_TRUE(pool.tasks.empty());
}

TEST_F(AppMenuTest, ForwardedIdsBringMainForwardAndZoomLeavesItHidden) {
    for (std::string_view id : {"zoom-in", "zoom-out", "zoom-reset"}) {
        ASSERT_TRUE(menu_command(shell, pool, id));
        EXPECT_FALSE(shell->window("main")->visible) << id;
    }
    for (std::string_view id : {"new-project", "import-audio", "toggle-recording", "kind:meeting",
                                "kind:brainstorm", "kind:prompt"}) {
        ASSERT_TRUE(shell->hide_window("main"));
        ASSERT_TRUE(menu_command(shell, pool, id));
        EXPECT_TRUE(shell->window("main")->visible) << id;
        EXPECT_TRUE(shell->window("main")->focused) << id;
    }
    std::vector<EmittedEvent> expected;
    for (std::string_view id : {"zoom-in", "zoom-out", "zoom-reset", "new-project", "import-audio",
                                "toggle-recording", "kind:meeting", "kind:brainstorm", "kind:prompt"}) {
        expected.push_back({"main", "menu-action", "\"" + std::string(id) + "\""});
    }
    EXPECT_EQ(menu_actions(), expected);
    EXPECT_TRUE(pool.tasks.empty());
}

TEST_F(AppMenuTest, SettingsAboutAndWelcomeOpenTheirWindows) {
    ASSERT_TRUE(menu_command(shell, pool, "settings"));
    EXPECT_TRUE(shell->window("settings")->visible);
    EXPECT_FALSE(shell->window("main")->enabled);

    // Without a running updater the check cannot start, and Settings still opens at "about".
    ASSERT_TRUE(menu_command(shell, pool, "check-updates"));
    EXPECT_EQ(shell->events_named("settings-tab"),
              (std::vector<EmittedEvent>{{"settings", "settings-tab", "\"about\""}}));
    EXPECT_TRUE(pool.tasks.empty());

    ASSERT_TRUE(menu_command(shell, pool, "welcome"));
    EXPECT_TRUE(shell->window("welcome")->visible);
    EXPECT_TRUE(shell->window("welcome")->focused);
    EXPECT_TRUE(menu_actions().empty());
}

TEST_F(AppMenuTest, CheckForUpdatesRunsOneCheckInTheBackgroundAndAboutNone) {
    auto service = std::make_shared<testing::FakeUpdaterService>();
    shell->states().manage(std::make_shared<net::update::Updates>("1.0.0"));
    shell->states().manage(std::make_shared<net::update::UpdateContext>(net::update::UpdateContext{
        service, testing::direct_proxy_settings(), std::make_shared<testing::RecordingUpdateSink>(), {}}));

    ASSERT_TRUE(menu_command(shell, pool, "about"));
    EXPECT_TRUE(pool.tasks.empty());
    ASSERT_TRUE(menu_command(shell, pool, "check-updates"));
    EXPECT_EQ(shell->events_named("settings-tab").size(), 2U);
    EXPECT_EQ(service->checks(), 0);
    pool.run_all();
    EXPECT_EQ(service->checks(), 1);
}

TEST_F(AppMenuTest, CloseWindowClosesOnlyAFocusedMainSettingsOrWelcome) {
    ASSERT_TRUE(shell->show_window("popup"));
    ASSERT_TRUE(shell->focus_window("popup"));
    ASSERT_TRUE(menu_command(shell, pool, "close-window"));
    EXPECT_TRUE(shell->window("popup")->visible);

    show_main_window(*shell);
    ASSERT_TRUE(menu_command(shell, pool, "close-window"));
    EXPECT_FALSE(shell->window("main")->visible);

    ASSERT_TRUE(open_welcome_window(*shell));
    ASSERT_TRUE(shell->show_window("main"));
    ASSERT_TRUE(menu_command(shell, pool, "close-window"));
    EXPECT_FALSE(shell->window("welcome")->visible);
    EXPECT_EQ(shell->window("settings")->visible, false);
}

TEST_F(AppMenuTest, QuitAppExitsWithZeroFromThePoolOnly) {
    ASSERT_TRUE(menu_command(shell, pool, "quit-app"));
    EXPECT_EQ(shell->exit_code(), std::nullopt);
    ASSERT_EQ(pool.tasks.size(), 1U);
    pool.run_all();
    EXPECT_EQ(shell->exit_code(), 0);
}

}  // namespace
}  // namespace quorvale::app
