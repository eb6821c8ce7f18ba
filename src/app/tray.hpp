#pragma once

#include <memory>
#include <string_view>

#include "app/blocking_pool.hpp"
#include "app/pipeline_memory.hpp"
#include "app/startup_steps.hpp"
#include "app/state_hooks.hpp"
#include "app/tray_menu.hpp"
#include "base/error.hpp"
#include "platform/shell.hpp"
#include "records/records.hpp"

namespace quorvale::app {

inline constexpr std::string_view tray_icon_id = "main";

// Creates the tray icon "main" with the idle menu and the status line of the current recording status.
base::Status build_tray(platform::TrayHost& tray, const records::Settings& settings,
                        const records::RecordingStatus& status);

// Rebuilds the menu and tooltip for this status: the projects are read here, on the caller's thread, and
// the shell gets them on the main thread without being waited for. A tray that is missing or refuses
// them keeps what it had.
void refresh_tray(const platform::ShellHandle& app, const records::RecordingStatus& status,
                  const records::Settings& settings, const PipelineMemory& memory);

enum class TrayAnswer { done, show_main, exit };

// Carries out a tray action on the pool: starts and stops go to the quick-start controller (nothing
// happens while there is none), a quit stops a running recording first.
TrayAnswer handle_tray_action(platform::Shell& app, const TrayAction& action);

// A menu click: an id of the tray's runs its action on the pool, then shows the main window or exits
// with 0 as the action answers. Other ids are ignored.
void on_tray_menu_event(const platform::ShellHandle& app, BlockingPool& pool, std::string_view id);

// The tray as start-up plugs it in: it builds the icon, registers itself as the tray view the event sink
// refreshes, and hands every menu click to the app menu and to the tray's own handler.
//
// Threading: build and on_menu_event run on the main thread, refresh on any thread. The handle is set by
// build before the view is registered, so no lock is needed.
class ProgramTray final : public TrayStep, public TrayView, public std::enable_shared_from_this<ProgramTray> {
public:
    explicit ProgramTray(std::shared_ptr<BlockingPool> pool) : pool_(std::move(pool)) {}

    base::Status build(const platform::ShellHandle& app, const CoreHandle& core) override;
    void on_menu_event(const platform::ShellHandle& app, std::string_view menu_id) override;
    void refresh(const records::RecordingStatus& status, const records::Settings& settings,
                 const PipelineMemory& memory) override;

private:
    std::shared_ptr<BlockingPool> pool_;
    std::weak_ptr<platform::Shell> app_;
};

}  // namespace quorvale::app
