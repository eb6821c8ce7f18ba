/*
 * Joins the tray's menu and picture to the shell and turns clicks into work. Start-up builds the
 * icon once and registers the tray as a view; later refreshes prepare the menu on the caller's
 * thread and post it to the main thread. A click goes the other way: its id is parsed where it
 * arrives, the action runs on the pool, and the answer shows the main window, ends the program or
 * needs nothing more.
 */
#include "app/tray.hpp"

#include <utility>

#include "app/app_core.hpp"
#include "app/app_menu.hpp"
#include "app/startup.hpp"
#include "app/tray_image.hpp"
#include "app/tray_projects.hpp"
#include "app/tray_tooltip.hpp"
#include "app/windows.hpp"
#include "base/failure.hpp"

namespace quorvale::app {

base::Status build_tray(platform::TrayHost& tray, const records::Settings& settings,
                        const records::RecordingStatus& status) {
    platform::TrayIcon icon;
    icon.id = std::string(tray_icon_id);
    icon.width = tray_image_size;
    icon.height = tray_image_size;
    icon.rgba = tray_image_rgba();
    // The idle form whatever the status: the first refresh brings the menu in line.
    icon.menu = build_tray_menu(false, settings, tray_projects(settings));
    // Only the status line is possible here, as no pipeline memory is passed in; the fuller
    // tooltip comes with a refresh.
    icon.tooltip = tray_status_line(status, settings);
    return tray.create_tray(icon);
}

void refresh_tray(const platform::ShellHandle& app, const records::RecordingStatus& status,
                  const records::Settings& settings, const PipelineMemory& memory) {
    std::string tooltip = tray_tooltip(status, settings, memory);
    // The recording menu shows no projects, so the disk is left alone.
    const auto projects = status.recording ? std::vector<TrayProject>{} : tray_projects(settings);
    auto menu = build_tray_menu(status.recording, settings, projects);
    // The posted task holds the shell weakly, so a task still queued does not keep the shell alive
    // and does nothing once it is gone.
    std::weak_ptr<platform::Shell> weak = app;
    app->run_on_main([weak, menu = std::move(menu), tooltip = std::move(tooltip)] {
        if (auto shell = weak.lock()) {
            // The tray keeps its last menu and tooltip; the next status change sets them again.
            (void)shell->set_tray_menu(menu);
            (void)shell->set_tray_tooltip(tooltip);
        }
    });
}

TrayAnswer handle_tray_action(platform::Shell& app, const TrayAction& action) {
    auto controller = app.states().get<TrayRecordingHooks>();
    switch (action.kind) {
        case TrayAction::Kind::open:
            return TrayAnswer::show_main;
        case TrayAction::Kind::start:
            if (controller) {
                // Without a project the controller takes the last project and kind, so `meeting`
                // only fills the parameter.
                controller->tray_start(std::nullopt, records::RecordingType::meeting);
            }
            return TrayAnswer::done;
        case TrayAction::Kind::start_in:
        case TrayAction::Kind::start_last:
            if (controller) {
                controller->tray_start(action.project, action.recording_kind);
            }
            return TrayAnswer::done;
        case TrayAction::Kind::stop:
            if (controller) {
                controller->tray_stop();
            }
            return TrayAnswer::done;
        case TrayAction::Kind::quit:
            // This has to finish before the answer is returned, because the caller exits the shell
            // on `exit`.
            stop_recording_before_quit(app);
            return TrayAnswer::exit;
    }
    return TrayAnswer::done;
}

void on_tray_menu_event(const platform::ShellHandle& app, BlockingPool& pool, std::string_view id) {
    auto action = parse_tray_menu_id(id);
    if (!action) {
        return;
    }
    // The task owns its action and a strong shell handle: `id` is only a view and may be gone by
    // the time the pool runs this.
    pool.spawn([app, action = std::move(*action)] {
        switch (handle_tray_action(*app, action)) {
            case TrayAnswer::show_main:
                show_main_window(*app);
                break;
            case TrayAnswer::exit:
                app->exit(0);
                break;
            case TrayAnswer::done:
                break;
        }
    });
}

base::Status ProgramTray::build(const platform::ShellHandle& app, const CoreHandle& core) {
    // A failed icon returns here, so no view is registered for a tray that does not exist.
    TRY(build_tray(*app, core->settings(), core->recording_status()));
    // Kept weak because the shell's states hold this tray; a strong handle would make the two keep
    // each other alive.
    app_ = app;
    // `shared_from_this` throws unless a shared_ptr already owns the tray.
    app->states().manage<TrayView>(shared_from_this());
    return {};
}

void ProgramTray::on_menu_event(const platform::ShellHandle& app, std::string_view menu_id) {
    // Neither knows the other's ids, so each click is taken by one of them at most.
    handle_menu_action(app, *pool_, menu_id);
    on_tray_menu_event(app, *pool_, menu_id);
}

void ProgramTray::refresh(const records::RecordingStatus& status, const records::Settings& settings,
                          const PipelineMemory& memory) {
    if (auto app = app_.lock()) {
        refresh_tray(app, status, settings, memory);
    }
}

}  // namespace quorvale::app
