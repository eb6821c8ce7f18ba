// A key saved from the real settings page in the real shell while the disk of the program's folder is
// full: the page shows the failure, with the reason the key store gives.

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

TEST(KeyOnAFullDisk, TheSettingsPageShowsTheFailedSaveWithItsReason) {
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

    std::string field;
    std::string shown;
    std::jthread driver([&] {
        platform::ShellHandle shell;
        while (!(shell = probe->get())) {
            std::this_thread::sleep_for(20ms);
        }
        pool->spawn([shell] { (void)open_settings_window(*shell, std::string("models")); });
        field = wait_in_page(*shell, "settings",
                             "return document.querySelector('form.key input') ? 'ready' : 'waiting'",
                             "ready");
        fill_folder(folder);
        (void)testing::evaluate_in_page(*shell, "settings", R"(
            const input = document.querySelector('form.key input');
            input.value = 'sk-ant-test-key-0001';
            input.dispatchEvent(new Event('input', {bubbles: true}));
            input.form.requestSubmit();
            return 'sent';)");
        shown =
            wait_in_page(*shell, "settings",
                         "return document.querySelector('.banner')?.textContent ?? 'none'", "API key file");
        pool->spawn([shell] { quit_app(*shell); });
    });
    EXPECT_EQ(app_run(std::move(program.parts)), 0);
    driver.join();

    ASSERT_EQ(field, "\"ready\"");
    EXPECT_EQ(shown, "\"Could not read or save the API key file (write)\"");
}

}  // namespace
}  // namespace quorvale::app
