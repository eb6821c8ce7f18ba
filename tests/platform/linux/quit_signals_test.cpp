// The quit signals on a GLib main loop: the first is passed on, and the signals then end the program.

#include "platform/linux/quit_signals.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "support/time_limits.hpp"

namespace quorvale::platform {
namespace {

bool default_effect(int signal) {
    struct sigaction action {};
    sigaction(signal, nullptr, &action);
    return action.sa_handler == SIG_DFL;
}

TEST(QuitSignals, TheFirstSignalIsPassedOnOnceAndASecondWouldEndTheProgram) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        int heard = 0;
        {
            QuitSignals watch([&] { ++heard; });
            EXPECT_FALSE(default_effect(signal));
            ASSERT_EQ(raise(signal), 0);
            const auto deadline = std::chrono::steady_clock::now() + testing::scaled(std::chrono::seconds(5));
            while (heard == 0 && std::chrono::steady_clock::now() < deadline) {
                if (!g_main_context_iteration(nullptr, FALSE)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
            EXPECT_EQ(heard, 1);
            for (const int each : {SIGINT, SIGTERM, SIGHUP}) {
                EXPECT_TRUE(default_effect(each)) << each;
            }
        }
        // Nothing is left on the loop for the ended watch.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        EXPECT_EQ(heard, 1);
    }
}

}  // namespace
}  // namespace quorvale::platform
