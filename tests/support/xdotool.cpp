#include "support/xdotool.hpp"

namespace quorvale::testing {

ProgramOutput xdotool(const std::string& display, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"env", "DISPLAY=" + display, "xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv);
}

}  // namespace quorvale::testing
