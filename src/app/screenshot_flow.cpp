#include "app/screenshot_flow.hpp"

#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "app/page_events.hpp"
#include "app/window_set.hpp"
#include "audio/capture_session.hpp"
#include "base/failure.hpp"
#include "ipc/events.hpp"
#include "library/screenshots.hpp"
#include "library/snip/snip_overlay.hpp"
#include "library/snip/snipper.hpp"
#include "storage/file_access.hpp"
#include "storage/shot_names.hpp"
#include "text/unicode.hpp"

namespace quorvale::app {

namespace fs = std::filesystem;
using base::AppError;

namespace {

// The hidden pill is off the screen once hide_window answers; the pause leaves a compositing window
// manager its time to draw the screen without it.
constexpr std::chrono::milliseconds pill_hide_pause{120};

struct ShotTarget {
    fs::path folder;
    std::string project;
    std::uint64_t offset_ms = 0;
};

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

std::string folder_text(const fs::path& folder) {
    std::string name = folder.filename().string();
    return text::is_valid_utf8(name) ? name : std::string();
}

// Hides the pill when it shows, until it has left the screen.
void hide_pill(platform::Shell& app) {
    if (!app.has_window(window_label::pill)) {
        return;
    }
    auto visible = app.window_visible(window_label::pill);
    if (!visible || !*visible) {
        return;
    }
    (void)app.hide_window(window_label::pill);  // a pill that stays is in the shot, nothing worse
    std::this_thread::sleep_for(pill_hide_pause);
}

// Runs `use` with the overlay's context, unless the screenshot tools are not set up.
void with_snip_context(const platform::ShellHandle& app,
                       const std::function<void(const library::SnipContext&)>& use) {
    auto tools = app->states().get<ScreenshotTools>();
    auto snipper = app->states().get<library::Snipper>();
    if (tools && snipper) {
        use(library::SnipContext{*tools->capture, *tools->foreground, *tools->window, snipper,
                                 app->known_folders(), tools->limits});
    }
}

SnipFunction overlay_snip(const platform::ShellHandle& app) {
    return [app](const fs::path& target) -> base::Result<bool> {
        base::Result<bool> snipped = base::fail(AppError::Kind::ScreenshotUnsupported);
        with_snip_context(app, [&](const library::SnipContext& context) {
            snipped = library::snip_pending_shot(context, target);
        });
        return snipped;
    };
}

}  // namespace

base::Result<std::optional<records::ScreenshotTaken>> save_pending_shot(AppCore& core,
                                                                        const SnipFunction& snip) {
    const auto target = core.with_recording_slot([](audio::RecordingSlot& slot) -> std::optional<ShotTarget> {
        if (!slot) {
            return std::nullopt;
        }
        return ShotTarget{slot->folder, slot->project, audio::recording_status_snapshot(slot).elapsed_ms};
    });
    if (!target) {
        return base::fail(AppError::Kind::NotRecording);
    }
    const std::optional<AppCore::FlagClaim> claim = core.try_claim_shot();
    if (!claim) {
        return std::nullopt;
    }
    const fs::path pending = target->folder / std::string(pending_shot_name);
    remove_quietly(pending);
    auto snipped = TRY(snip(pending));
    if (!snipped) {
        remove_quietly(pending);
        return std::nullopt;
    }
    const std::string name = storage::screenshot_file_name(target->folder, target->offset_ms);
    const fs::path path = target->folder / name;
    if (auto renamed = storage::rename_no_replace(pending, path); !renamed) {
        remove_quietly(pending);
        return base::fail(renamed.error());
    }
    TRY(library::append_screenshot_entry(target->folder, {name, target->offset_ms}));
    return records::ScreenshotTaken{target->project, folder_text(target->folder), name, target->offset_ms,
                                    path};
}

base::Result<std::optional<records::ScreenshotTaken>> take_screenshot_flow(const platform::ShellHandle& app) {
    auto core = app->states().get<AppCore>();
    if (!core || !core->recording_status().recording) {
        return base::fail(AppError::Kind::NotRecording);
    }
    hide_pill(*app);
    auto taken = save_pending_shot(*core, overlay_snip(app));
    // The pill belongs to the running recording, however it came to be hidden.
    if (core->recording_status().recording && app->has_window(window_label::pill)) {
        (void)app->show_window(window_label::pill);  // the recording runs whether or not its pill shows
    }
    if (taken && *taken) {
        // The shot is saved: a page that cannot show it now finds it in the recording's list.
        (void)app->allow_asset_file((*taken)->path);
        (void)emit_all(*app, ipc::events::screenshot_taken, **taken);
    }
    return taken;
}

void prepare_screenshot_overlay(const platform::ShellHandle& app) {
    with_snip_context(app, [](const library::SnipContext& context) { library::prepare_snip_overlay(context); });
}

}  // namespace quorvale::app
