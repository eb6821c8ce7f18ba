#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/dbus_daemon.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb_server.hpp"

namespace quorvale::testing {

// A desktop for one test process: a private Xvfb, a private session bus and fresh home, configuration,
// data and runtime folders, all put into this process's environment (so GTK, WebKit and the program's
// own folders use them). `problem()` says why it could not be set up; tests then skip.
class DesktopSession {
public:
    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    const std::optional<std::string>& problem() const { return problem_; }
    const std::string& display() const { return display_; }
    const std::filesystem::path& home() const { return home_.path(); }
    // The environment for a child program on this desktop, as "NAME=value" entries.
    std::vector<std::string> environment() const;

    // A screenshot of the whole screen as PNG, or the reason it could not be taken.
    std::optional<std::string> screenshot(const std::filesystem::path& png) const;

private:
    TempDir home_;
    std::unique_ptr<XvfbServer> server_;
    std::optional<PrivateDbusDaemon> bus_;
    std::string display_;
    std::optional<std::string> problem_;
};

// How many different colours the PNG has inside the rectangle; none when ImageMagick cannot tell.
std::optional<int> distinct_colours(const std::filesystem::path& png, int x, int y, int width, int height);

}  // namespace quorvale::testing
