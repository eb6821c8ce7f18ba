#pragma once

#include <functional>
#include <memory>

#include "app/blocking_pool.hpp"
#include "app/core_quick_recorder.hpp"
#include "app/startup_steps.hpp"
#include "base/error.hpp"
#include "platform/hot_corner_probe.hpp"

namespace quorvale::app {

// Takes one screenshot into the running recording (NotRecording when none runs). Runs on the pool.
using ScreenshotFlow = std::function<base::Status(const platform::ShellHandle& app)>;
// The hot corner's probe for this desktop.
using ProbeFactory =
    std::function<std::shared_ptr<platform::HotCornerProbe>(const platform::ShellHandle& app)>;

// The quick-start controller over the windows, registered as QuickController and as the event sink's and
// the popup's QuickStartHooks.
class QuickStartSetup final : public QuickStartStep {
public:
    explicit QuickStartSetup(RecordingStarter starter = start_with_core) : starter_(std::move(starter)) {}
    void build(const platform::ShellHandle& app, const CoreHandle& core) override;

private:
    RecordingStarter starter_;
};

// The start-at-login control over the shell's service, registered as LoginItem.
class LoginItemSetup final : public LoginItemStep {
public:
    void build(const platform::ShellHandle& app) override;
};

// The two shortcuts (ShortcutManager; ScreenshotShortcut, also as the pill's PillShortcut) and the hot
// corner (HotCornerRuntime), then the presses of the shortcuts on the main thread.
class ShortcutsSetup final : public ShortcutsStep {
public:
    // Without a probe factory, the X display's probe at the shell's scale.
    ShortcutsSetup(std::shared_ptr<BlockingPool> pool, ScreenshotFlow screenshot, ProbeFactory probes = {});

    void setup(const platform::ShellHandle& app, const CoreHandle& core) override;
    // Only reads the managers' state and hands the work to the pool: the screenshot shortcut's press
    // takes a screenshot, the quick-start shortcut's goes to the controller; releases do nothing.
    void on_shortcut(const platform::ShellHandle& app, platform::ShortcutKey key,
                     platform::ShortcutState state) override;

private:
    std::shared_ptr<BlockingPool> pool_;
    ScreenshotFlow screenshot_;
    ProbeFactory probes_;
};

// The X display's hot-corner probe, at the scale the shell reports for its primary monitor.
std::shared_ptr<platform::HotCornerProbe> x11_probe_for(const platform::ShellHandle& app);

}  // namespace quorvale::app
