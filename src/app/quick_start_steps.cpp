/*
 * Builds the quick-start controller, the login item, both shortcuts and the hot corner at startup,
 * and routes shortcut presses afterwards. The objects find each other through the shell's managed
 * states, looked up by type. The controller must be built before the shortcuts are set up, because
 * the hot corner's trigger takes it from there. Presses and the corner end as events in the
 * controller, except the screenshot shortcut, which runs its own flow.
 */
#include "app/quick_start_steps.hpp"

#include "app/app_core.hpp"
#include "app/hot_corner_runtime.hpp"
#include "app/login_item.hpp"
#include "app/quick_controller.hpp"
#include "app/shortcut_managers.hpp"
#include "app/shortcut_registrar.hpp"
#include "app/window_quick_ui.hpp"
#include "platform/linux/x11_hot_corner_probe.hpp"

namespace quorvale::app {

void QuickStartSetup::build(const platform::ShellHandle& app, const CoreHandle& core) {
    // One controller is registered under three types, so the popup, the tray and the event sink
    // all act on the same state.
    auto controller = QuickController::create(std::make_shared<CoreQuickRecorder>(core, starter_),
                                              std::make_shared<WindowQuickUi>(app));
    app->states().manage(controller);
    app->states().manage<QuickStartHooks>(controller);
    app->states().manage<TrayRecordingHooks>(controller);
}

void LoginItemSetup::build(const platform::ShellHandle& app) {
    app->states().manage<LoginItem>(ServiceLoginItem::over_shell(app));
}

std::shared_ptr<platform::HotCornerProbe> x11_probe_for(const platform::ShellHandle& app) {
    double scale = 1.0;
    // The query can fail or find no primary monitor; either way the scale stays 1.0.
    if (auto primary = app->primary_monitor(); primary && *primary) {
        scale = (*primary)->scale_factor;
    }
    return std::make_shared<platform::X11HotCornerProbe>("", scale);
}

ShortcutsSetup::ShortcutsSetup(std::shared_ptr<BlockingPool> pool, ScreenshotFlow screenshot,
                               ProbeFactory probes)
    : pool_(std::move(pool)), screenshot_(std::move(screenshot)), probes_(std::move(probes)) {
    if (!probes_) {
        probes_ = x11_probe_for;
    }
}

void ShortcutsSetup::setup(const platform::ShellHandle& app, const CoreHandle& core) {
    const records::Settings settings = core->settings();

    auto quick = std::make_shared<ShortcutManager>(std::make_shared<ShellShortcutRegistrar>(app));
    // A shortcut that fails is reported through the sink.
    (void)quick->register_at_start(settings.shortcut, *core->events);
    // Managed even if the registration failed, so lookups still find the manager.
    app->states().manage(quick);

    auto shot = std::make_shared<ScreenshotShortcut>(std::make_shared<ShellShortcutRegistrar>(app),
                                                     settings.screenshotShortcut);
    // The pill of a running recording showed before this shortcut existed.
    if (core->recording_status().recording) {
        (void)shot->arm();  // its status tells the settings page why it is not registered
    }
    app->states().manage(shot);
    app->states().manage<PillShortcut>(shot);

    const bool wayland = detect_session_kind() == SessionKind::wayland;
    // The controller is looked up once, here, and kept by the trigger. If none is registered yet,
    // the corner does nothing for good, unlike a shortcut press, which looks it up each time.
    std::function<void()> trigger = [controller = app->states().get<QuickController>()] {
        if (controller) {
            // A start's failure is reported by its effect.
            (void)controller->dispatch(QuickEvent::plain(QuickEvent::Kind::HotCorner));
        }
    };
    // Built in a Wayland session too, where it gets false and the reason, so the state lookup
    // finds a runtime there as well.
    auto corner = std::make_shared<HotCornerRuntime>(
        probes_(app), !wayland, wayland ? std::optional(records::UnsupportedReason::wayland) : std::nullopt,
        std::move(trigger));
    // The settings page reads what was applied from the corner's status.
    (void)corner->apply(settings.hotCorner);
    app->states().manage(corner);
}

void ShortcutsSetup::on_shortcut(const platform::ShellHandle& app, platform::ShortcutKey key,
                                 platform::ShortcutState state) {
    if (state != platform::ShortcutState::pressed) {
        return;
    }
    // Tested first, so if both shortcuts hold the same key the screenshot wins.
    if (auto shot = app->states().get<ScreenshotShortcut>(); shot && shot->matches(key)) {
        // An empty flow would throw when called; the press is then simply used up by the return
        // below.
        if (screenshot_) {
            // Captures the shell handle and a copy of the flow rather than this object, so the
            // task does not depend on the setup still existing.
            pool_->spawn([app, flow = screenshot_] {
                auto taken = flow(app);
                // A press just after the recording ended is dropped without a message.
                if (!taken && taken.error().kind() != base::AppError::Kind::NotRecording) {
                    if (auto core = app->states().get<AppCore>()) {
                        core->events->app_error(taken.error());
                    }
                }
            });
        }
        return;
    }
    auto quick = app->states().get<ShortcutManager>();
    if (!quick || !quick->matches(key)) {
        return;
    }
    // The task holds its own shared pointer, which keeps the controller alive until it has run.
    // Dispatch goes to the pool because it runs a start or stop to its end on the calling thread.
    if (auto controller = app->states().get<QuickController>()) {
        // A start's failure is reported by its effect.
        pool_->spawn(
            [controller] { (void)controller->dispatch(QuickEvent::plain(QuickEvent::Kind::Shortcut)); });
    }
}

}  // namespace quorvale::app
