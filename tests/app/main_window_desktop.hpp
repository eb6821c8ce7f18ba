#pragma once

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/page_answer.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "support/temp_dir.hpp"

namespace quorvale::app::testing_page {

// A library with the projects "Work" (the last one used) and "Clients" in the home folder, and settings
// that have the welcome done with, so that the program starts straight into the main window.
inline void write_work_and_clients(const std::filesystem::path& home) {
    namespace fs = std::filesystem;
    const fs::path root = home / "Documents" / "Quorvale";
    fs::create_directories(root / "Work");
    fs::create_directories(root / "Clients");
    const fs::path config = fs::path(std::getenv("XDG_CONFIG_HOME")) / "app.quorvale.desktop";
    fs::create_directories(config);
    testing::write_file(config / "settings.json", R"({"version":1,"root":")" + root.string() +
                                                      R"(","lastProject":"Work","onboarded":true})");
}

// Polls the main page until the script's answer contains `wanted`; answers the last answer, a text without
// its JSON quotes.
inline std::string wait_in_main(platform::Shell& shell, std::string_view script, std::string_view wanted) {
    const std::string last = wait_in_page(shell, "main", script, wanted);
    const auto text = nlohmann::json::parse(last, nullptr, false);
    return text.is_string() ? text.get<std::string>() : last;
}

// Shows the main window and waits until its page has "Work" as the active project; answers what it read.
inline std::string show_main_at_work(platform::Shell& shell) {
    (void)shell.show_window("main");   // the wait below tells whether it came up
    (void)shell.focus_window("main");  // the tests' pointer and keys aim at the window itself
    return wait_in_page(shell, "main",
                        R"(return document.querySelector('.proj .name[aria-current="true"]')?.textContent)",
                        "Work");
}

}  // namespace quorvale::app::testing_page
