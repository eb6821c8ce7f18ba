/*
 * Sets up an X server, a session bus and a set of folders for tests, and runs ImageMagick to
 * capture and measure what is on the screen. The constructor goes in that order and stops at the
 * first failure with the reason in problem_, before the process environment is touched. The
 * destructor body runs while the bus is still up; the members then go in reverse order, the bus
 * before the X server and the home folder last.
 */
#include "support/desktop_session.hpp"

#include <gio/gio.h>

#include <cstdlib>

#include "support/child_process.hpp"
#include "support/run_program.hpp"

namespace quorvale::testing {

DesktopSession::DesktopSession() {
    auto server = XvfbServer::start("1600x1000x24", {"-noreset"});
    if (!server) {
        problem_ = "Xvfb cannot start: " + server.error();
        return;
    }
    server_ = std::move(*server);
    display_ = server_->display();
    bus_.emplace();
    if (!bus_->running()) {
        problem_ = "dbus-daemon cannot start";
        return;
    }
    for (const char* folder : {"config", "data", "cache", "runtime", "Documents"}) {
        std::filesystem::create_directories(home() / folder);
    }
    // Mode 0700, as the XDG rules ask of a runtime folder.
    std::filesystem::permissions(home() / "runtime", std::filesystem::perms::owner_all);
    for (const auto& entry : environment()) {
        // Only the first equals sign separates: "DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/b" gives
        // the value "unix:path=/tmp/b", with its own sign kept.
        const auto equals = entry.find('=');
        setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
}

// The program's shared session-bus connection (GSettings opens it to read the desktop's proxy) ends the
// process when its bus goes away, as at the end of a login; this bus goes away with the test instead.
DesktopSession::~DesktopSession() {
    if (bus_ && bus_->running()) {
        if (GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(connection, FALSE);
            // Drops only the reference taken here; the shared connection lives on if others hold
            // it.
            g_object_unref(connection);
        }
    }
}

std::vector<std::string> DesktopSession::environment() const {
    return {
        "DISPLAY=" + display_,
        "DBUS_SESSION_BUS_ADDRESS=" + (bus_ ? bus_->address() : std::string()),
        "NO_AT_BRIDGE=1",
        "HOME=" + home().string(),
        "XDG_CONFIG_HOME=" + (home() / "config").string(),
        "XDG_DATA_HOME=" + (home() / "data").string(),
        "XDG_CACHE_HOME=" + (home() / "cache").string(),
        "XDG_RUNTIME_DIR=" + (home() / "runtime").string(),
    };
}

std::optional<std::string> DesktopSession::screenshot(const std::filesystem::path& png) const {
    if (!program_available("import")) {
        return "ImageMagick's import is not installed";
    }
    const auto taken = run_program({"import", "-display", display_, "-window", "root", png.string()});
    if (taken.exit_code != 0) {
        return "import failed: " + taken.err;
    }
    return std::nullopt;
}

std::optional<int> distinct_colours(const std::filesystem::path& png, int x, int y, int width, int height) {
    // ImageMagick's geometry puts the size before the offset: x 10, y 20, width 300 and height 40
    // give "300x40+10+20".
    const std::string crop = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) +
                             "+" + std::to_string(y);
    // "%k" prints the number of unique colours, and "info:" sends that text to standard output
    // instead of writing an image.
    const auto counted = run_program({"convert", png.string(), "-crop", crop, "-format", "%k", "info:"});
    if (counted.exit_code != 0 || counted.out.empty()) {
        return std::nullopt;
    }
    return std::atoi(counted.out.c_str());
}

}  // namespace quorvale::testing
