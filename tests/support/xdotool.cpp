/*
 * Runs the xdotool program against a given display and turns its printed text into values. A test
 * finds a window's id by its title, then passes that id on to read the window's geometry.
 */
#include "support/xdotool.hpp"

#include <cstdlib>
#include <sstream>

namespace quorvale::testing {

ProgramOutput xdotool(const std::string& display, const std::vector<std::string>& arguments) {
    // Going through env sets DISPLAY for the child alone and leaves the test process's environment
    // untouched.
    std::vector<std::string> argv = {"env", "DISPLAY=" + display, "xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv);
}

std::optional<std::string> shown_window_id(const std::string& display, const std::string& title) {
    // The anchors keep "Notes" from matching "Notes 2".
    const auto found = xdotool(display, {"search", "--onlyvisible", "--name", "^" + title + "$"});
    std::istringstream ids(found.out);
    std::string id;
    // Several matches print one id each; the first is taken.
    if (found.exit_code != 0 || !(ids >> id)) {
        return std::nullopt;
    }
    return id;
}

WindowGeometry window_geometry(const std::string& display, const std::string& id) {
    const auto shape = xdotool(display, {"getwindowgeometry", "--shell", id});
    WindowGeometry geometry;
    std::istringstream lines(shape.out);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        const std::string name = line.substr(0, equals);
        // "WIDTH=800" gives 800; a line without an equals sign counts as 0.
        const int value = equals == std::string::npos ? 0 : std::atoi(line.c_str() + equals + 1);
        if (name == "X") {
            geometry.x = value;
        } else if (name == "Y") {
            geometry.y = value;
        } else if (name == "WIDTH") {
            geometry.width = value;
        } else if (name == "HEIGHT") {
            geometry.height = value;
        }
    }
    return geometry;
}

}  // namespace quorvale::testing
