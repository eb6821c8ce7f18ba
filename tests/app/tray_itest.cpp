// The tray on a desktop: the real shell's StatusNotifierItem under a private Xvfb and session bus, seen
// through Debian's StatusNotifier watcher and read over D-Bus the way a panel reads it.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "app/app_commands.hpp"
#include "app/app_core.hpp"
#include "app/real_program.hpp"
#include "app/settings_operations.hpp"
#include "app/startup.hpp"
#include "app/tray.hpp"
#include "app/worker_pool.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "support/child_process.hpp"
#include "support/desktop_session.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limits.hpp"

namespace quorvale::app {
namespace {

using namespace std::chrono_literals;

// Whether the program's run has returned, for a driver thread to wait on: a click's own answer may never come,
// as the program can end before it sends it, so a click on Quit is judged by the run's end.
class RunEnd {
public:
    // Answers whether the run ended within patience.
    bool wait(std::chrono::milliseconds patience) {
        std::unique_lock lock(mutex_);
        return wake_.wait_for(lock, patience, [&] { return ended_; });
    }
    void mark() {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        wake_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ended_ = false;
};

// gdbus prints in the locale's character set, so it reads in a UTF-8 one whatever the program runs under.
std::string gdbus_call(const std::vector<std::string>& call) {
    // A call that is never answered gives up and is asked again by the caller's wait.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(testing::scaled(5s)).count();
    std::vector<std::string> argv{"env",       "LC_ALL=C.UTF-8",       "gdbus", "call", "--session",
                                  "--timeout", std::to_string(seconds)};
    argv.insert(argv.end(), call.begin(), call.end());
    const auto output = testing::run_program(argv);
    return output.exit_code == 0 ? output.out : "";
}

// Polls until `probe` answers something non-empty, for at most 20 s times the test time factor.
template <typename Probe>
std::string wait_for(Probe&& probe) {
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(20s);
    std::string answer;
    while ((answer = probe()).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    return answer;
}

// A desktop with a StatusNotifier watcher on its bus, standing in for a panel.
class TrayDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        // The C locale, as a session without LANG has: the program's texts must still reach the panel whole.
        unsetenv("LANG");
        unsetenv("LANGUAGE");
        setenv("LC_ALL", "C", 1);
        if (session.problem()) {
            GTEST_SKIP() << *session.problem();
        }
        for (const char* program : {"status-notifier-watcher", "gdbus"}) {
            if (!testing::program_available(program)) {
                GTEST_SKIP() << program << " is not installed";
            }
        }
        auto started =
            testing::ChildProcess::start({"status-notifier-watcher"}, session.home() / "watcher.log");
        ASSERT_TRUE(started.has_value()) << started.error();
        watcher.emplace(std::move(*started));
        const auto owned = wait_for([] {
            const auto answer = gdbus_call(
                {"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                 "org.freedesktop.DBus.NameHasOwner", "org.kde.StatusNotifierWatcher"});
            return answer.find("true") != std::string::npos ? answer : "";
        });
        ASSERT_FALSE(owned.empty()) << "the watcher did not take its name; it "
                                    << (watcher->running() ? "runs" : "ended") << ", and wrote:\n"
                                    << testing::read_file(session.home() / "watcher.log");
    }

    // The bus name of the one item the watcher lists, once there is one.
    struct Started {
        platform::ShellHandle shell;
        std::string item;
        std::shared_ptr<AppCore> core;
    };
    // The running program's handle, its registered item and its core; no core when it did not start or
    // registered no item (the run is then ended with 3).
    static Started started(testing::HandleProbe& probe) {
        Started found{probe.wait(testing::scaled(30s)), {}, {}};
        if (!found.shell) {
            return found;
        }
        found.item = registered_item();
        found.core = found.shell->states().get<AppCore>();
        if (found.item.empty() || !found.core) {
            found.shell->exit(3);
            found.core.reset();
        }
        return found;
    }

    static std::string registered_item() {
        return wait_for([] {
            const auto answer =
                gdbus_call({"--dest", "org.kde.StatusNotifierWatcher", "--object-path",
                            "/StatusNotifierWatcher", "--method", "org.freedesktop.DBus.Properties.Get",
                            "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"});
            std::smatch found;
            return std::regex_search(answer, found, std::regex("'(:[0-9.]+)")) ? found[1].str()
                                                                               : std::string();
        });
    }

    static std::string item_property(const std::string& item, const std::string& property) {
        return gdbus_call({"--dest", item, "--object-path", "/org/ayatana/NotificationItem/main", "--method",
                           "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", property});
    }

    // The whole dbusmenu layout of the item's menu, as gdbus prints it.
    static std::string menu_layout(const std::string& item) {
        std::smatch found;
        const std::string menu = item_property(item, "Menu");
        if (!std::regex_search(menu, found, std::regex("objectpath '([^']+)'"))) {
            return {};
        }
        return gdbus_call({"--dest", item, "--object-path", found[1].str(), "--method",
                           "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []"});
    }

    // Clicks the item with this label, as a panel does.
    static bool click(const std::string& item, const std::string& layout, const std::string& label) {
        std::smatch found;
        if (!std::regex_search(layout, found, std::regex("\\((\\d+), \\{'label': <'" + label + "'>\\}"))) {
            return false;
        }
        const auto answer = gdbus_call(
            {"--dest", item, "--object-path", "/org/ayatana/NotificationItem/main/Menu", "--method",
             "com.canonical.dbusmenu.Event", "--", found[1].str(), "clicked", "<''>", "0"});
        return answer.starts_with("()");
    }

    // The dbusmenu id of the item with this label; empty when there is none.
    static std::string id_of(const std::string& layout, const std::string& label) {
        std::smatch found;
        const std::regex item("\\((\\d+), \\{'label': <'" + label + "'>\\}");
        return std::regex_search(layout, found, item) ? found[1].str() : std::string();
    }

    static bool has_label(const std::string& layout, const std::string& label) {
        return layout.find("'label': <'" + label + "'>") != std::string::npos;
    }

    // Clicks Quit as a panel's user does until the program has ended (`ended(patience)` waits at most
    // that long for it), for at most 20 s times the test time factor; answers whether it ended. A status of
    // the start-up can change the menu while a click is on its way, and a click the program has not yet
    // taken is lost with the row it named, so the user clicks again. A click's answer may never come back,
    // as the program can end before it is sent.
    template <typename Ended>
    static bool quit_until(const std::string& item, std::string& last_layout, Ended&& ended) {
        const auto deadline = std::chrono::steady_clock::now() + testing::scaled(20s);
        while (std::chrono::steady_clock::now() < deadline) {
            last_layout = menu_layout(item);
            const bool taken = click(item, last_layout, "Quit");
            if (ended(taken ? testing::scaled(1s) : std::chrono::milliseconds(50))) {
                return true;
            }
        }
        return false;
    }

    testing::DesktopSession session;
    std::optional<testing::ChildProcess> watcher;
};

TEST_F(TrayDesktop, TheItemIsRegisteredItsMenuFollowsTheStatusAndQuitEndsTheProgram) {
    RealProgram program(session.home(), {});
    const auto& probe = program.probe;
    const auto& pool = program.pool;
    AppRunParts& parts = program.parts;
    parts.steps.tray = std::make_shared<ProgramTray>(pool);
    std::filesystem::create_directories(session.home() / "Documents" / "Quorvale" / "R&D");

    std::string item;
    std::string title;
    std::string idle;
    std::string recording;
    std::string last_layout;
    bool quit = false;
    RunEnd run_end;
    std::jthread driver([&] {
        const platform::ShellHandle shell = probe->wait(testing::scaled(30s));
        if (!shell) {
            return;
        }
        item = registered_item();
        if (item.empty()) {
            shell->exit(3);
            return;
        }
        title = item_property(item, "Title");
        idle = menu_layout(item);
        auto core = shell->states().get<AppCore>();
        records::RecordingStatus status;
        status.recording = true;
        status.project = "R&D";
        core->events->recording_status(status, core->settings());
        recording = wait_for([&] {
            const auto layout = menu_layout(item);
            return has_label(layout, "Stop recording") ? layout : "";
        });
        quit = quit_until(item, last_layout,
                          [&](std::chrono::milliseconds patience) { return run_end.wait(patience); });
        if (!run_end.wait(0ms)) {
            shell->exit(4);
        }
    });
    EXPECT_EQ(app_run(std::move(parts)), 0);
    run_end.mark();
    driver.join();

    ASSERT_FALSE(item.empty()) << "no item was registered";
    EXPECT_NE(title.find("Quorvale \u2014 next: Inbox \u00b7 meeting"), std::string::npos) << title;
    // The status line heads the menu, disabled; a project's "&" shows once.
    EXPECT_NE(idle.find("{'enabled': <false>, 'label': <'Quorvale \u2014 next: Inbox \u00b7 meeting'>}"),
              std::string::npos)
        << idle;
    for (const char* label : {"Open", "Start in Inbox \u00b7 Meeting", "Start in", "Inbox", "R&D",
                              "Last: Meeting", "Brainstorm", "Quit"}) {
        EXPECT_TRUE(has_label(idle, label)) << label << " in " << idle;
    }
    EXPECT_FALSE(has_label(idle, "Stop recording"));
    ASSERT_FALSE(recording.empty()) << "the menu did not follow the status";
    EXPECT_TRUE(has_label(recording, "Quorvale \u2014 recording R&D")) << recording;
    EXPECT_FALSE(has_label(recording, "Start in")) << recording;
    EXPECT_TRUE(quit) << "the last layout: " << last_layout;
}

// Settings saves while a panel shows the menu: the items that stay keep their ids, so that a click on the
// menu the panel has just shown reaches the item it showed.
TEST_F(TrayDesktop, ItemsKeepTheirIdsAcrossSettingsSaves) {
    RealProgram program(session.home(), {});
    const auto& probe = program.probe;
    AppRunParts& parts = program.parts;
    parts.steps.tray = std::make_shared<ProgramTray>(program.pool);
    std::filesystem::create_directories(session.home() / "Documents" / "Quorvale" / "Plans");

    std::string before;
    std::string after;
    std::string same;
    // The click is judged by the program ending with 0 (and not 5).
    RunEnd run_end;
    std::jthread driver([&] {
        const auto [shell, item, core] = started(*probe);
        if (!core) {
            return;
        }
        // Once the start-up's statuses have reached the menu, as the panel then shows it.
        before = wait_for([&] {
            const auto layout = menu_layout(item);
            return has_label(layout, "Plans") ? layout : "";
        });
        if (!set_last(*core, "Plans", records::RecordingType::brainstorm)) {
            shell->exit(4);
            return;
        }
        after = wait_for([&] {
            const auto layout = menu_layout(item);
            return has_label(layout, "Start in Plans \u00b7 Brainstorm") ? layout : "";
        });
        // A save that changes nothing the menu shows, then a click by an id the panel read before it.
        (void)set_last(*core, "Plans", records::RecordingType::brainstorm);
        same = menu_layout(item);
        const bool answered = click(item, before, "Quit");
        if (!run_end.wait(testing::scaled(answered ? 10s : 5s))) {
            shell->exit(5);
        }
    });
    const int code = app_run(std::move(parts));
    run_end.mark();
    driver.join();

    ASSERT_FALSE(before.empty()) << "the menu never listed the project";
    ASSERT_FALSE(after.empty()) << "the menu did not follow the save";
    for (const char* label : {"Open", "Quit"}) {
        EXPECT_FALSE(id_of(before, label).empty()) << label << " in " << before;
        EXPECT_EQ(id_of(after, label), id_of(before, label)) << label;
        EXPECT_EQ(id_of(same, label), id_of(before, label)) << label;
    }
    EXPECT_EQ(id_of(after, "Start in Plans \u00b7 Brainstorm"),
              id_of(before, "Start in Inbox \u00b7 Meeting"));
    EXPECT_EQ(code, 0) << "a click on the menu shown before the saves did not quit (5) or the run failed";
}

// Rows come and go (a second status line; Stop in place of Start and its projects): the rows that stay
// keep their ids all the same, so that a click on a menu shown before still reaches the item it showed.
TEST_F(TrayDesktop, ItemsKeepTheirIdsWhileRowsComeAndGo) {
    RealProgram program(session.home(), {});
    const auto& probe = program.probe;
    AppRunParts& parts = program.parts;
    parts.steps.tray = std::make_shared<ProgramTray>(program.pool);

    // The first status line's id: it stays the menu's first row whatever it says.
    const auto status_line_id = [](const std::string& layout) {
        std::smatch found;
        const std::regex line("\\((\\d+), \\{'enabled': <false>, 'label': <'Quorvale \u2014 ");
        return std::regex_search(layout, found, line) ? found[1].str() : std::string();
    };
    std::vector<std::string> layouts;
    // The click is judged by the program ending with 0 (and not 5).
    RunEnd run_end;
    std::jthread driver([&] {
        const auto [shell, item, core] = started(*probe);
        if (!core) {
            return;
        }
        const auto layout_with = [&](const std::string& label) {
            return wait_for([&] {
                const auto layout = menu_layout(item);
                return has_label(layout, label) ? layout : "";
            });
        };
        layouts.push_back(layout_with("Inbox"));
        records::PipelineStatus done;
        done.project = "Inbox";
        done.folder = "2026-12-17 09.00";
        done.stage = records::PipelineStage::done;
        done.output = "Meeting notes.md";
        core->events->pipeline_status(done);
        layouts.push_back(layout_with("Done: Meeting notes.md"));
        records::RecordingStatus recording;
        recording.recording = true;
        recording.project = "Inbox";
        core->events->recording_status(recording, core->settings());
        layouts.push_back(layout_with("Stop recording"));
        const bool answered = click(item, layouts.front(), "Quit");
        if (!run_end.wait(testing::scaled(answered ? 10s : 5s))) {
            shell->exit(5);
        }
    });
    const int code = app_run(std::move(parts));
    run_end.mark();
    driver.join();

    ASSERT_EQ(layouts.size(), 3u);
    ASSERT_FALSE(layouts[0].empty()) << "the menu never listed the last project";
    ASSERT_FALSE(layouts[1].empty()) << "the menu did not add the pipeline's line";
    ASSERT_FALSE(layouts[2].empty()) << "the menu did not follow the recording";
    for (const std::string& layout : layouts) {
        for (const char* label : {"Open", "Quit"}) {
            EXPECT_FALSE(id_of(layout, label).empty()) << label << " in " << layout;
            EXPECT_EQ(id_of(layout, label), id_of(layouts[0], label)) << label << " in " << layout;
        }
        EXPECT_FALSE(status_line_id(layout).empty()) << layout;
        EXPECT_EQ(status_line_id(layout), status_line_id(layouts[0])) << layout;
    }
    EXPECT_FALSE(has_label(layouts[2], "Start in")) << layouts[2];
    EXPECT_EQ(code, 0) << "a click on the first menu shown did not quit (5) or the run failed";
}

TEST_F(TrayDesktop, QuitFromTheTrayEndsTheRealProgramWithZero) {
    auto program = testing::ChildProcess::start({QUORVALE_PROGRAM}, session.home() / "program.log");
    ASSERT_TRUE(program.has_value()) << program.error();
    const std::string item = registered_item();
    ASSERT_FALSE(item.empty()) << testing::read_file(session.home() / "program.log");
    std::string layout;
    std::optional<int> code;
    const bool quit = quit_until(item, layout, [&](std::chrono::milliseconds patience) {
        code = program->wait_for_exit(patience);
        return code.has_value();
    });
    ASSERT_TRUE(quit) << "the last layout: " << layout << "\nthe program's log:\n"
                      << testing::read_file(session.home() / "program.log");
    EXPECT_EQ(code, 0) << testing::read_file(session.home() / "program.log");
}

}  // namespace
}  // namespace quorvale::app
