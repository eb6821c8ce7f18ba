#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/app_core.hpp"
#include "base/error.hpp"
#include "library/snip/snip_wait.hpp"
#include "library/snip/snip_window.hpp"
#include "platform/foreground_window.hpp"
#include "platform/screen_capture.hpp"
#include "platform/shell.hpp"
#include "records/records.hpp"

namespace quorvale::app {

// The file the overlay writes the chosen area into, in the recording folder, while a shot is taken.
inline constexpr std::string_view pending_shot_name = "pending-shot.png";

// What the overlay takes pictures with, registered once at start-up; the snip session state is the
// registered library::Snipper. The flow holds none of them beyond its call.
struct ScreenshotTools {
    std::shared_ptr<platform::ScreenCapture> capture;
    std::shared_ptr<platform::ForegroundWindow> foreground;
    std::shared_ptr<library::SnipWindow> window;
    library::SnipWaitLimits limits{};
};

// Writes the user's area to the target: true when a picture is there, false when the user cancelled.
using SnipFunction = std::function<base::Result<bool>(const std::filesystem::path& target)>;

// Takes one screenshot into the running recording: its offset is the recording's time when this is
// called, however long the user then takes. The picture goes to a free "shot-…png" name and into the
// folder's "screenshots.json". Nothing (and no snip) while another screenshot is being taken, or when the
// user cancels; NotRecording without a recording. The recording lock is held only to read the recording.
base::Result<std::optional<records::ScreenshotTaken>> save_pending_shot(AppCore& core,
                                                                        const SnipFunction& snip);

// The screenshot of the take_screenshot command and of the shortcut: hides the visible pill, lets the
// overlay take the user's area, shows the pill again while the recording still runs, then lets the pages
// load the picture and sends "screenshot-taken". Failures around the pill, the file scope and the event are
// dropped. Blocks its thread (a pool thread) while the user chooses.
base::Result<std::optional<records::ScreenshotTaken>> take_screenshot_flow(const platform::ShellHandle& app);

// Readies the overlay while a recording starts, so that its first screenshot shows as fast as the next
// ones; nothing where the screenshot tools are not set up.
void prepare_screenshot_overlay(const platform::ShellHandle& app);

}  // namespace quorvale::app
