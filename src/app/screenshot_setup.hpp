#pragma once

#include "app/startup_steps.hpp"

namespace quorvale::app {

// The screenshot overlay of this desktop: the snip session state (library::Snipper), the "snip" window
// (ShellSnipWindow) and the X display's screen and focus, registered together as ScreenshotTools.
class ScreenshotSetup final : public SnipperStep {
public:
    void build(const platform::ShellHandle& app) override;
};

}  // namespace quorvale::app
