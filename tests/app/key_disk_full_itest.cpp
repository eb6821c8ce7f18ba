// A key saved from the real settings page in the real shell while the disk of the program's folder is
// full: the page shows the failure, with the reason the key store gives, and still shows it once the window
// has gained the focus again, which reads everything again.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/app_core.hpp"
#include "app/page_answer.hpp"
#include "app/real_program.hpp"
#include "app/startup.hpp"
#include "app/web_asset_table.hpp"
#include "app/windows.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "support/desktop_session.hpp"
#include "support/gtk_page_probe.hpp"
#include "support/small_file_system.hpp"
#include "support/time_limits.hpp"
#include "support/xdotool.hpp"

namespace quorvale::app {
namespace {

using namespace std::chrono_literals;

using testing_page::wait_in_page;

// Writes into the folder until its file system takes no more.
void fill_folder(const std::filesystem::path& folder) {
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
}

TEST(KeyOnAFullDisk, TheSettingsPageShowsTheFailedSaveWithItsReasonThroughAFocusOfItsWindow) {
    testing::DesktopSession session;
    if (session.problem()) {
        GTEST_SKIP() << *session.problem();
    }
    const auto folder = session.home() / "config" / "app.quorvale.desktop";
    testing::SmallFileSystem disk(folder, 256 * 1024);
    if (disk.problem()) {
        GTEST_SKIP() << *disk.problem();
    }
    RealProgram program(session.home(), embedded_web_assets());
    const auto& probe = program.probe;
    const auto& pool = program.pool;

    const auto banner = "return document.querySelector('.banner')?.textContent ?? 'none'";
    std::string field;
    std::string shown;
    std::string after_focus;
    std::string openai_row;
    std::jthread driver([&] {
        const platform::ShellHandle shell = probe->wait(testing::scaled(30s));
        if (!shell) {
            return;
        }
        pool->spawn([shell] { (void)open_settings_window(*shell, std::string("models")); });
        field =
            wait_in_page(*shell, "settings",
                         "return document.querySelector('form.key[data-provider=\"anthropic\"] input') && "
                         "document.querySelector('form.key[data-provider=\"openai\"] input') ? 'ready' : "
                         "'waiting'",
                         "ready");
        fill_folder(folder);
        (void)testing::evaluate_in_page(*shell, "settings", R"(
            const input = document.querySelector('form.key[data-provider="anthropic"] input');
            input.value = 'sk-ant-test-key-0001';
            input.dispatchEvent(new Event('input', {bubbles: true}));
            input.form.requestSubmit();
            return 'sent';)");
        shown = wait_in_page(*shell, "settings", banner, "API key file");

        // Room again, and another key stored meanwhile, as another window may store one: the status the
        // focus reads again shows it, and says nothing about the save that failed.
        std::filesystem::remove(folder / "filler");
        if (auto core = shell->states().get<AppCore>()) {
            EXPECT_TRUE(core->keys->set_key(base::Provider::openai, "sk-proj-test-key-0002"));
        }
        const auto main_window = testing::shown_window_id(session.display(), "Quorvale");
        const auto settings_window = testing::shown_window_id(session.display(), "Settings");
        if (main_window && settings_window) {
            (void)testing::xdotool(session.display(), {"windowfocus", "--sync", *main_window});
            // The page must have seen its window lose the focus, or WebKit may take the focus back as
            // no change at all and give the page no focus event.
            (void)wait_in_page(*shell, "settings", "return document.hasFocus() ? 'focused' : 'blurred'",
                               "blurred");
            (void)testing::xdotool(session.display(), {"windowfocus", "--sync", *settings_window});
        }
        openai_row = wait_in_page(*shell, "settings",
                                  "return document.querySelector('form.key[data-provider=\"openai\"] input')"
                                  ".placeholder",
                                  "Replace key");
        after_focus = testing::evaluate_in_page(*shell, "settings", banner).value_or("no answer");
        pool->spawn([shell] { quit_app(*shell); });
    });
    EXPECT_EQ(app_run(std::move(program.parts)), 0);
    driver.join();

    ASSERT_EQ(field, "\"ready\"");
    EXPECT_EQ(shown, "\"Could not read or save the API key file (write)\"");
    ASSERT_EQ(openai_row, "\"Replace key\"") << "the focus did not read the keys again";
    EXPECT_EQ(after_focus, shown);
}

}  // namespace
}  // namespace quorvale::app
