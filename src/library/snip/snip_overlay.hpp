#pragma once

#include <filesystem>
#include <memory>

#include "base/error.hpp"
#include "library/snip/snip_wait.hpp"
#include "library/snip/snip_window.hpp"
#include "library/snip/snipper.hpp"
#include "platform/foreground_window.hpp"
#include "platform/known_folders.hpp"
#include "platform/screen_capture.hpp"

namespace quorvale::library {

// What the screenshot flow works with: the screen, the desktop's focus, the overlay window, the shared
// session state and the folders. The flow holds none of them beyond its own call.
struct SnipContext {
    platform::ScreenCapture& capture;
    platform::ForegroundWindow& foreground;
    SnipWindow& window;
    std::shared_ptr<Snipper> snipper;
    const platform::KnownFolders& folders;
    SnipWaitLimits limits{};
};

// Freezes the monitor under the pointer into memory, shows it in the overlay window "snip" on that
// monitor, waits for the user's area and saves that part of the frozen screen to `destination`. True
// when a screenshot was saved, false when the user cancelled, closed the window or the time ran out. The
// page may load the frozen screen only during the call. Blocks the calling thread for the whole wait.
base::Result<bool> open_snip_overlay(const SnipContext& context, const std::filesystem::path& destination);

// Readies the overlay ahead of a screenshot: its window built if need be and placed, hidden, over the
// monitor under the pointer, so that its page is laid out at that monitor's size before a screenshot
// shows it. Best effort: a screenshot places the window again in any case.
void prepare_snip_overlay(const SnipContext& context);

// The snip action of the screenshot flow: the overlay with the pending shot's path as destination.
base::Result<bool> snip_pending_shot(const SnipContext& context, const std::filesystem::path& pending_shot);

}  // namespace quorvale::library
