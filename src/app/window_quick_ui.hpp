#pragma once

#include <atomic>

#include "app/quick_ui.hpp"
#include "platform/shell.hpp"

namespace quorvale::app {

// The quick-start popup and the recording pill as windows.
//
// Threading: the operations run on whatever thread the quick-start controller calls them from, one at a
// time under its UI lock; `pill_placed` is set by exchange, so two first showings cannot both place it.
class WindowQuickUi final : public QuickUi {
public:
    explicit WindowQuickUi(platform::ShellHandle app) : app_(std::move(app)) {}

    // Places the popup on the monitor under the cursor, tells its page to reload, shows and focuses it.
    void show_popup() override;
    void hide_popup() override;
    // Shows the pill without the focus, placed at the primary monitor's top-right corner the first time
    // only, arms the screenshot shortcut and readies the screenshot overlay.
    void show_pill() override;
    // Hides the pill and disarms the screenshot shortcut.
    void hide_pill() override;

private:
    platform::ShellHandle app_;
    std::atomic<bool> pill_placed_{false};
};

}  // namespace quorvale::app
