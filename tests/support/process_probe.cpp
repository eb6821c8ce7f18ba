#include "support/process_probe.hpp"

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace quorvale::testing {

bool process_ends(int pid) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        if (text.empty() || (close != std::string::npos && text.compare(close + 2, 1, "Z") == 0)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace quorvale::testing
