#include "app/startup.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "app/app_context.hpp"
#include "app/app_core.hpp"
#include "app/window_event_sink.hpp"
#include "app/window_set.hpp"
#include "app/windows.hpp"
#include "base/app_identity.hpp"
#include "base/failure.hpp"
#include "base/startup_mark.hpp"
#include "ipc/bindings/event_registry.hpp"
#include "pipeline/writers/local_server.hpp"
#include "platform/single_instance.hpp"
#include "platform/sized_thread.hpp"
#include "storage/interrupted_recordings.hpp"
#include "storage/unprocessed_recordings.hpp"

namespace quorvale::app {

namespace {

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;
// The exit status when building the application context failed on its thread, as a crash of start-up.
constexpr int context_failed_exit_code = 101;

void report(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
}

template <typename Step, typename Action>
void run_step(const std::shared_ptr<Step>& step, Action&& action) {
    if (step) {
        std::forward<Action>(action)(*step);
    }
}

}  // namespace

base::Status app_setup(const platform::ShellHandle& app, const StartupSteps& steps) {
    auto sink = std::make_shared<WindowEventSink>(app);
    auto parts = TRY(app_core_new(app->known_folders(), sink));
    if (steps.adjust_core) {
        steps.adjust_core(parts);
    }
    std::shared_ptr<AppCore> core = app_core_arc(std::move(parts));
    core->prepare_templates();
    // Recordings cut short by a crash or a power loss are completed before anything lists them.
    const records::Settings settings = core->settings();
    std::vector<storage::InterruptedRecording> recovered = storage::recover_library_recordings(settings.root);
    // Complete audio that never got a state (an older build's stop, an import killed before its queueing)
    // gets the interrupted one; only here, while nothing records or imports yet.
    for (auto& recording : storage::mark_unprocessed_recordings(settings.root, settings.watchKind)) {
        recovered.push_back(std::move(recording));
    }
    for (const auto& recording : recovered) {
        if (auto line = storage::interrupted_log_line(recording)) {
            core->redactor->redact(*line);
        }
    }
    // A server of the local writer that a killed run left behind would hold its memory for ever.
    if (const std::size_t ended = pipeline::end_left_local_servers(); ended > 0) {
        core->redactor->redact("Ended " + std::to_string(ended) +
                               " local model server(s) left by an earlier run");
    }
    app->states().manage(core);
    base::startup_mark("core");
    run_step(steps.updates, [&](UpdatesStep& step) { step.start(app, core); });
    run_step(steps.quick_start, [&](QuickStartStep& step) { step.build(app, core); });
    run_step(steps.login_item, [&](LoginItemStep& step) { step.build(app); });
    run_step(steps.snipper, [&](SnipperStep& step) { step.build(app); });
    run_step(steps.watch_folder, [&](WatchFolderStep& step) {
        step.sync(core);
        step.start_worker(app, core);
    });
    TRY(create_app_windows(*app));
    base::startup_mark("windows");
    run_step(steps.shortcuts, [&](ShortcutsStep& step) { step.setup(app, core); });
    if (steps.tray) {
        TRY(steps.tray->build(app, core));
    }
    if (!core->settings().onboarded) {
        // Its page starts loading once the window is mapped. Without Welcome the program still waits in
        // the tray.
        (void)open_welcome_window(*app);
    }
    return {};
}

void app_exit_hook(const platform::ShellHandle& app, const StartupSteps& steps) {
    auto core = app->states().get<AppCore>();
    if (core && steps.updates) {
        const std::optional<AppCore::FlagClaim> exclusive = core->try_begin_exclusive();
        steps.updates->install_on_exit(app, !exclusive);
    }
}

void stop_recording_before_quit(platform::Shell& app) {
    if (auto core = app.states().get<AppCore>()) {
        if (core->recording_status().recording) {
            auto stopped = core->stop_recording();
            if (!stopped && stopped.error().kind() != base::AppError::Kind::NotRecording) {
                core->events->app_error(stopped.error());
            }
        }
    }
}

void quit_app(platform::Shell& app) {
    stop_recording_before_quit(app);
    app.exit(0);
}

int app_run(AppRunParts parts) {
    if (!parts.shell || !parts.pool) {
        report("Quorvale: the program is not yet runnable: this build has no desktop shell.");
        return 1;
    }
    std::filesystem::path folder;
    if (parts.instance_folder) {
        folder = *parts.instance_folder;
    } else {
        auto found = platform::instance_folder(base::application_identifier);
        if (!found) {
            report("Quorvale cannot check for a running instance: " + found.error().text_form());
            return 1;
        }
        folder = *found;
    }
    auto claimed = platform::claim_single_instance(folder, std::chrono::seconds(5), report);
    if (!claimed) {
        report("Quorvale cannot check for a running instance: " + claimed.error().text_form());
        return 1;
    }
    if (!*claimed) {
        // The running instance has been told to show its main window.
        return 0;
    }
    platform::PrimaryInstance instance = std::move(**claimed);

    // The descriptions of the IPC surface, held until set-up has mounted the typed events (this program
    // declares none, so the shell has nothing to register).
    auto bindings = std::make_shared<std::optional<ipc::bindings::BindingsBuilder>>(
        ipc::bindings::event_registry_build());

    auto context = platform::run_on_sized_thread_for(
        context_stack_bytes, "app-context", [assets = parts.assets] { return generate_app_context(assets); });
    if (!context) {
        report(context.error() == platform::SizedThreadFailure::not_started
                   ? "unable to create thread with 8MiB stack"
                   : "the generated application context failed during creation");
        return context.error() == platform::SizedThreadFailure::not_started ? 1 : context_failed_exit_code;
    }

    const StartupSteps steps = parts.steps;
    std::shared_ptr<BlockingPool> pool = parts.pool;
    platform::ShellConfig config;
    config.context = std::move(*context);
    config.invoke = std::move(parts.commands);
    config.window_event = [pool](const platform::ShellHandle& app, std::string_view label,
                                 const platform::WindowEvent& event) {
        on_window_event(app, *pool, label, event);
    };
    if (steps.tray) {
        config.menu_event = [tray = steps.tray](const platform::ShellHandle& app, std::string_view menu_id) {
            tray->on_menu_event(app, menu_id);
        };
    }
    if (steps.shortcuts) {
        config.shortcut_event = [shortcuts = steps.shortcuts](const platform::ShellHandle& app,
                                                              platform::ShortcutKey key,
                                                              platform::ShortcutState state) {
            shortcuts->on_shortcut(app, key, state);
        };
    }
    config.setup = [steps, bindings](const platform::ShellHandle& app) {
        bindings->reset();
        return app_setup(app, steps);
    };
    config.exit_hook = [steps](const platform::ShellHandle& app) { app_exit_hook(app, steps); };
    // Ctrl+C, a logout's SIGHUP or a service manager's SIGTERM quit as the tray's Quit does.
    config.quit_requested = [pool](const platform::ShellHandle& app) {
        pool->spawn([app] { quit_app(*app); });
    };

    auto app = parts.shell->build(std::move(config));
    if (!app) {
        report("error while building Quorvale: " + app.error().text_form());
        return 1;
    }
    std::weak_ptr<platform::Shell> weak_app = *app;
    instance.serve([weak_app] {
        if (auto shell = weak_app.lock()) {
            shell->run_on_main([weak_app] {
                if (auto running = weak_app.lock()) {
                    show_main_window(*running);
                }
            });
        }
    });
    const int status = parts.shell->run(*app);
    // The states hold the handle; dropping them ends the cycle before the program ends.
    (*app)->states().clear();
    return status;
}

}  // namespace quorvale::app
