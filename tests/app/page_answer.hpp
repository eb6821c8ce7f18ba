/*
 * Repeats one script in the shell's page, blocking the calling thread, until its answer holds the
 * awaited text or a scaled time limit runs out; the caller tells which by looking at the returned
 * text.
 */
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "platform/linux/gtk_shell.hpp"
#include "support/gtk_page_probe.hpp"
#include "support/time_limits.hpp"

namespace quorvale::app::testing_page {

// Polls the page until the script answers something containing `wanted`; answers the last answer.
inline std::string wait_in_page(platform::Shell& shell, std::string_view label, std::string_view script,
                                std::string_view wanted) {
    using namespace std::chrono_literals;
    const auto probe = testing::gtk_page_probe(shell);
    std::string last;
    const auto deadline = std::chrono::steady_clock::now() + testing::scaled(30s);
    while (std::chrono::steady_clock::now() < deadline) {
        auto answer = probe->evaluate(label, script);
        // An error's text is treated like an answer: it is searched for `wanted` too, and returned
        // if time runs out on it.
        last = answer ? *answer : answer.error().text_form();
        if (last.find(wanted) != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    return last;
}

}  // namespace quorvale::app::testing_page
