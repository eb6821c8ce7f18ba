#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace quorvale::testing {

// A private X server (Xvfb) on a display number that the server picks itself among the free ones,
// with RandR, started for a test and stopped by its pid when it goes. It also ends by itself once its
// last client has gone, so a test process that dies leaves no server behind: a test keeps one
// connection open while it needs the server (which also keeps the pointer where the test put it).
class XvfbServer {
public:
    // `screen` as Xvfb takes it ("3840x1080x24"); `extra_arguments` go to Xvfb as given. The error
    // says why the server could not start.
    static std::expected<std::unique_ptr<XvfbServer>, std::string> start(
        const std::string& screen, const std::vector<std::string>& extra_arguments = {});

    // ":N", for DISPLAY or a display name.
    const std::string& display() const { return display_; }

    XvfbServer(ChildProcess process, std::string display)
        : process_(std::move(process)), display_(std::move(display)) {}

private:
    ChildProcess process_;
    std::string display_;
};

}  // namespace quorvale::testing
