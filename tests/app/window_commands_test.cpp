/*
 * Sends named commands with JSON arguments through the door and checks what they answer and what
 * they do to a fake shell's windows and events. The fixture wires AppCommands to a real launcher
 * whose opener is a small shell script, so link tests can read back the arguments that reached the
 * child process. An answer is JSON text: null for success, an object with a code for a failed
 * operation, or a plain string for arguments that do not fit. Tests that need the windows
 * beforehand call create_app_windows first; one leaves it out to see Settings being created.
 */
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "app/app_commands.hpp"
#include "app/windows.hpp"
#include "fakes/fake_shell.hpp"
#include "platform/linux/desktop_launcher.hpp"
#include "support/door_harness.hpp"
#include "support/fixtures.hpp"
#include "support/temp_dir.hpp"
#include "support/time_limits.hpp"

namespace quorvale::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// The window, link and menu commands through the door over a fake shell, with a real opener program that
// writes down the arguments it was started with, whole: the file appears only once they are all in it.
class WindowCommandsTest : public ::testing::Test {
protected:
    // The script writes its arguments one per line to a .part file beside itself and renames that
    // to .args. A rename shows the finished file in one step, so opened() cannot read half of it.
    WindowCommandsTest() {
        testing::write_file(opener,
                            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.part\" &&\n"
                            "mv \"$0.part\" \"$0.args\"\n");
        fs::permissions(opener, fs::perms::owner_all);
    }
    // This body runs before the members are destroyed, so the shell lets go of its states while
    // the harness, commands and launcher still exist.
    ~WindowCommandsTest() override { shell->states().clear(); }

    // Without arguments the door gets an empty object, "{}". A name the door does not handle fails
    // the test here, but the outcome is still returned to the caller.
    testing::DoorOutcome call(std::string_view name, const Json& arguments = Json::object()) {
        auto outcome = harness.call(name, arguments.dump());
        EXPECT_TRUE(outcome.handled);
        return outcome;
    }
    // The arguments the opener was started with, once it has written them.
    std::string opened() {
        const fs::path args = opener.string() + ".args";
        const auto deadline = std::chrono::steady_clock::now() + testing::scaled(5s);
        while (!fs::exists(args) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        std::string text = fs::exists(args) ? testing::read_file(args) : "<not started>";
        // Removing the file makes the next call wait for its own launch; otherwise the second link
        // in a loop would read the first one's address.
        fs::remove(args);
        return text;
    }
    std::vector<std::string> events(const std::string& name) {
        std::vector<std::string> lines;
        for (const auto& each : shell->events_named(name)) {
            // The payload is JSON text, so a string keeps its quotes: target settings with the tab
            // keys gives settings "keys".
            lines.push_back(each.target + " " + each.payload);
        }
        return lines;
    }

    // The order of these members matters, as each is built from those above it: opener lies in
    // dir, commands takes the opener's path, and harness takes the door and the shell. The script
    // is written last, in the constructor body, when the launcher already holds its path.
    testing::TempDir dir;
    fs::path opener = dir / "opener";
    std::shared_ptr<testing::FakeShell> shell = std::make_shared<testing::FakeShell>();
    AppCommands commands{2,
                         std::make_shared<platform::LinuxDesktopLauncher>(
                             platform::LinuxDesktopLauncher::Options{opener.string(), std::nullopt, 1000})};
    testing::DoorHarness harness{commands.door(), shell};
};

TEST_F(WindowCommandsTest, AppInfoNamesTheBuild) {
    EXPECT_EQ(call("app_info").text, R"({"name":"Quorvale","version":"0.11.1"})");
}

TEST_F(WindowCommandsTest, SettingsOpensAtAnEncodedTabAndAnOpenWindowIsToldTheTab) {
    ASSERT_TRUE(create_app_windows(*shell));
    ASSERT_EQ(call("open_settings", {{"tab", "keys"}}).text, "null");
    // (create_app_windows built Settings already, so this one is told its tab.)
    EXPECT_EQ(events("settings-open"), (std::vector<std::string>{"main true"}));
    EXPECT_EQ(events("settings-tab"), (std::vector<std::string>{"settings \"keys\""}));
    EXPECT_EQ(shell->window("settings")->visible, true);
    // Opening Settings disables main, and the settings-open event above tells main about it.
    EXPECT_EQ(shell->window("main")->enabled, false);

    ASSERT_EQ(call("open_settings", {{"tab", nullptr}}).text, "null");
    EXPECT_EQ(events("settings-tab").size(), 1u);  // no tab: nothing sent
}

TEST_F(WindowCommandsTest, ANewSettingsWindowCarriesTheTabInItsAddress) {
    ASSERT_EQ(call("open_settings", {{"tab", "my tab/é"}}).text, "null");
    ASSERT_TRUE(shell->window("settings"));
    // The window is new, so the tab travels in its address, percent-encoded as UTF-8 bytes: the
    // space becomes %20, the slash %2F and é its two bytes %C3%A9.
    EXPECT_EQ(shell->window("settings")->entry.url, "settings.html?tab=my%20tab%2F%C3%A9");
    EXPECT_TRUE(shell->window("settings")->visible);

    // The window exists by now, so this failure comes from showing it, and the command has to
    // report it instead of answering null.
    shell->fail_show("settings");
    const auto failed = call("open_settings");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(Json::parse(failed.text)["code"], "io_error");
}

TEST_F(WindowCommandsTest, MenuCommandsRunByExactIdOnly) {
    ASSERT_TRUE(create_app_windows(*shell));
    // The capital S is the point: the id differs from a lower-case one just by case and must still
    // be refused, with no window shown.
    const auto unknown = call("menu_command", {{"id", "Settings"}});
    EXPECT_EQ(unknown.text, R"({"code":"settings_error","message":"Unknown menu command"})");
    EXPECT_FALSE(shell->window("settings")->visible);

    EXPECT_EQ(call("menu_command", {{"id", "zoom-in"}}).text, "null");
    EXPECT_EQ(events("menu-action"), (std::vector<std::string>{"main \"zoom-in\""}));
    EXPECT_FALSE(shell->window("main")->visible);  // zoom does not bring the window forward

    EXPECT_EQ(call("menu_command", {{"id", "new-project"}}).text, "null");
    EXPECT_TRUE(shell->window("main")->visible);
    // Events pile up over the test, and zoom-in was sent first, so the newest one is compared.
    EXPECT_EQ(events("menu-action").back(), "main \"new-project\"");

    // Nothing has the focus: closing does nothing.
    (void)shell->window("main");
    EXPECT_EQ(call("menu_command", {{"id", "welcome"}}).text, "null");
    EXPECT_TRUE(shell->window("welcome")->visible);

    // A missing id is refused with a JSON string, which is why the expected text begins with a
    // quote, while the unknown id above got an object with a code.
    EXPECT_TRUE(call("menu_command").text.starts_with(R"("invalid args `id` for command `menu_command`)"));
}

// The window operations wait for the main thread. With it busy, more window commands than there are
// command workers wait on the pool, and another command is still answered meanwhile.
TEST_F(WindowCommandsTest, WindowCommandsWaitForABusyMainThreadOffTheCommandWorkers) {
    ASSERT_TRUE(create_app_windows(*shell));
    shell->set_main_thread(testing::FakeShell::MainThread::waited);
    std::vector<std::future<testing::DoorOutcome>> waiting;
    // Three commands are started against the 2 that the fixture gives AppCommands, so if they held
    // the command workers, app_info below would get no turn.
    waiting.push_back(harness.start("open_settings", R"({"tab":null})"));
    waiting.push_back(harness.start("open_settings", R"({"tab":"keys"})"));
    waiting.push_back(harness.start("menu_command", R"({"id":"welcome"})"));

    EXPECT_EQ(call("app_info").text, R"({"name":"Quorvale","version":"0.11.1"})");
    for (auto& each : waiting) {
        // A wait of 0ms just asks for the state: none may have answered before the main thread has
        // run its work.
        EXPECT_NE(each.wait_for(0ms), std::future_status::ready);
    }

    // The main thread comes back and runs what waits for it until every command has answered.
    for (auto& each : waiting) {
        while (each.wait_for(1ms) != std::future_status::ready) {
            // The queue is run again and again, since a command may not have queued its work yet,
            // or may queue more after the first piece. The 1ms wait gives it time to go on in
            // between.
            shell->run_queued();
        }
        EXPECT_EQ(each.get().text, "null");
    }
    EXPECT_TRUE(shell->window("settings")->visible);
    EXPECT_TRUE(shell->window("welcome")->visible);
}

TEST_F(WindowCommandsTest, LinksOpenTheirFixedAddressesAsOneArgument) {
    const std::pair<std::string, std::string> links[] = {
        {"website", "https://quorvale.app\n"},
        {"studio", "https://studio.quorvale.app\n"},
        {"changelog", "https://quorvale.app/changelog/\n"},
        {"openai-keys", "https://platform.openai.com/api-keys\n"},
        {"anthropic-keys", "https://console.anthropic.com/settings/keys\n"},
    };
    for (const auto& [link, address] : links) {
        SCOPED_TRACE(link);
        EXPECT_EQ(call("open_link", {{"link", link}}).text, "null");
        // Each argument ends in one newline, so an address followed by a single newline shows that
        // the opener got exactly one argument.
        EXPECT_EQ(opened(), address);
    }
    // The caller passes the name of a link, not an address, so any text outside the known names is
    // refused as an invalid argument.
    const auto refused = call("open_link", {{"link", "https://elsewhere.test/; rm -rf /"}});
    EXPECT_TRUE(refused.text.starts_with(R"("invalid args `link` for command `open_link`)")) << refused.text;

    // With the script gone the launch itself fails, and the message must name the path that could
    // not be opened.
    fs::remove(opener);
    const auto missing = call("open_link", {{"link", "website"}});
    EXPECT_EQ(Json::parse(missing.text)["code"], "io_error");
    EXPECT_TRUE(Json::parse(missing.text)["message"].get<std::string>().starts_with("Could not open " +
                                                                                    opener.string() + ": "))
        << missing.text;
}

}  // namespace
}  // namespace quorvale::app
