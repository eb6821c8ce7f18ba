#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/web_assets.hpp"
#include "platform/window_capability.hpp"

namespace quorvale::platform {

// Sizes in logical pixels, which the shell scales by the display's scale factor.
struct LogicalSize {
    double width = 0;
    double height = 0;

    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct RgbColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    friend bool operator==(const RgbColour&, const RgbColour&) = default;
};

enum class WindowTheme { dark, system };

// One window of the program as the shell builds it: a page of the embedded assets with its attributes.
struct WindowEntry {
    std::string label;
    std::string url;  // the page's address within the program's own pages, e.g. "settings.html"
    std::string title;
    LogicalSize size;
    std::optional<LogicalSize> min_size = std::nullopt;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool centred = false;
    bool transparent = false;
    bool always_on_top = false;
    bool all_workspaces = false;
    bool skip_taskbar = false;
    bool shadow = true;
    WindowTheme theme = WindowTheme::system;
    std::optional<RgbColour> background = std::nullopt;
    std::optional<std::string> owner = std::nullopt;  // the label of the window that owns this one
    bool backdrop = false;  // the system's translucent backdrop material, where it has one
    // The shell may draw a picture under the page (where its pages can be transparent), which then shows
    // it wherever the page draws nothing.
    bool picture_under_page = false;
    bool acts_on_first_click = false;
    // Every window of the program is created by the core, hidden, without a system frame.
    bool created_by_shell = false;
    bool visible = false;
    bool decorations = false;

    friend bool operator==(const WindowEntry&, const WindowEntry&) = default;
};

// What the shell is built from: the product's description, its windows, the pages with the policy they
// run under, and the shell commands each window's page may call.
struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowEntry> windows;
    WebAssetTable assets;
    std::string content_security_policy;
    WindowCapability capability;
};

}  // namespace quorvale::platform
