/*
 * Builds the screenshot tools for an X11 desktop and registers them in the application's states,
 * where the screenshot flow looks them up by type.
 */
#include "app/screenshot_setup.hpp"

#include <memory>

#include "app/screenshot_flow.hpp"
#include "app/shell_snip_window.hpp"
#include "library/snip/snipper.hpp"
#include "platform/linux/x11_foreground_window.hpp"
#include "platform/linux/x11_screen_capture.hpp"

namespace quorvale::app {

void ScreenshotSetup::build(const platform::ShellHandle& app) {
    // The flow needs both this and ScreenshotTools; with either absent, a shot fails as
    // unsupported.
    app->states().manage(std::make_shared<library::Snipper>());
    auto window = std::make_shared<ShellSnipWindow>(app);
    // The same window object is registered by its own type and shared with the tools below.
    app->states().manage(window);
    app->states().manage(
        std::make_shared<ScreenshotTools>(ScreenshotTools{std::make_shared<platform::X11ScreenCapture>(),
                                                          std::make_shared<platform::X11ForegroundWindow>(),
                                                          window,
                                                          {}}));
}

}  // namespace quorvale::app
