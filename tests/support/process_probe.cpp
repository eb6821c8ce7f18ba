/*
 * Polls the process's stat file under /proc every 10 ms until the process is gone or a zombie, or
 * the time is up.
 */
#include "support/process_probe.hpp"

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/time_limits.hpp"

namespace quorvale::testing {

bool process_ends(int pid) {
    return process_ends(pid, scaled(std::chrono::seconds(5)));
}

bool process_ends(int pid, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The command name stands in parentheses and may itself contain one, so the search runs
        // from the back. In "42 (a) b) Z 1" the state is two characters behind the last
        // parenthesis.
        const std::size_t close = text.rfind(')');
        if (text.empty() || (close != std::string::npos && text.compare(close + 2, 1, "Z") == 0)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace quorvale::testing
