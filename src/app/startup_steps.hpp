#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/error.hpp"
#include "platform/shell.hpp"

// The parts of start-up that later parts of the program fill in. The set-up hook calls each step that is
// present, in its place in the order; an absent step is skipped. Every step runs on the main thread during
// set-up, before any window or command is live.
namespace quorvale::app {

class AppCore;
struct AppCoreParts;
using CoreHandle = std::shared_ptr<AppCore>;

// The updater: registers `updates` and starts the background update thread; at the program's end,
// installs a downloaded update unless the program is busy.
class UpdatesStep {
public:
    virtual ~UpdatesStep() = default;
    virtual void start(const platform::ShellHandle& app, const CoreHandle& core) = 0;
    // Called once by the exit hook, when the core is registered.
    virtual void install_on_exit(const platform::ShellHandle& app, bool busy) = 0;
};

// Builds the quick-start controller over the windows and registers it as `ctl`.
class QuickStartStep {
public:
    virtual ~QuickStartStep() = default;
    virtual void build(const platform::ShellHandle& app, const CoreHandle& core) = 0;
};

// Builds the start-at-login control and registers it as `login`.
class LoginItemStep {
public:
    virtual ~LoginItemStep() = default;
    virtual void build(const platform::ShellHandle& app) = 0;
};

// Registers the empty snip overlay state as `snipper`.
class SnipperStep {
public:
    virtual ~SnipperStep() = default;
    virtual void build(const platform::ShellHandle& app) = 0;
};

// The watched import folder: brings its project subfolders up to date, then starts the worker thread.
// Neither reports a failure.
class WatchFolderStep {
public:
    virtual ~WatchFolderStep() = default;
    virtual void sync(const CoreHandle& core) = 0;
    virtual void start_worker(const platform::ShellHandle& app, const CoreHandle& core) = 0;
};

// The global shortcuts and the hot corner (registered as `mgr`, `ss` and `rt`), and the presses of the
// shortcuts afterwards (on the main thread).
class ShortcutsStep {
public:
    virtual ~ShortcutsStep() = default;
    virtual void setup(const platform::ShellHandle& app, const CoreHandle& core) = 0;
    virtual void on_shortcut(const platform::ShellHandle& app, platform::ShortcutKey key,
                             platform::ShortcutState state) = 0;
};

// The tray icon: its failure stops start-up. Menu clicks (the tray's and any other native menu's) reach
// on_menu_event on the main thread.
class TrayStep {
public:
    virtual ~TrayStep() = default;
    virtual base::Status build(const platform::ShellHandle& app, const CoreHandle& core) = 0;
    virtual void on_menu_event(const platform::ShellHandle& app, std::string_view menu_id) = 0;
};

struct StartupSteps {
    std::shared_ptr<UpdatesStep> updates;
    std::shared_ptr<QuickStartStep> quick_start;
    std::shared_ptr<LoginItemStep> login_item;
    std::shared_ptr<SnipperStep> snipper;
    std::shared_ptr<WatchFolderStep> watch_folder;
    std::shared_ptr<ShortcutsStep> shortcuts;
    std::shared_ptr<TrayStep> tray;
    // Changes the core's parts before the core is made from them: a test host points the core's downloads
    // and connection test at its loopback peers. The program has none.
    std::function<void(AppCoreParts&)> adjust_core = {};
};

}  // namespace quorvale::app
