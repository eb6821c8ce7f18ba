/*
 * Links the watch-folder worker to the shell and the core. The callbacks turn the worker's import
 * notices into desktop notifications and its offers into page events. The worker is built on the
 * calling thread and then handed to a detached one, which runs it with a timer of its own.
 */
#include "app/watch_setup.hpp"

#include <memory>

#include "app/app_core.hpp"
#include "app/job_spawner.hpp"
#include "app/page_events.hpp"
#include "app/shell_notifier.hpp"
#include "app/watch_sync.hpp"
#include "base/app_identity.hpp"
#include "library/watch/watch_worker.hpp"

namespace quorvale::app {

namespace watch = library::watch;

namespace {

watch::WatchCallbacks shell_callbacks(const platform::ShellHandle& app) {
    const std::weak_ptr<platform::Shell> weak_app = app;
    watch::WatchCallbacks callbacks;
    // The notifier is held by a shared pointer, so copies of the callback use the same one.
    callbacks.notify = [notifier = std::make_shared<ShellNotifier>(app)](const watch::ImportNotice& notice) {
        watch::show_import_notice(*notifier, notice);
    };
    callbacks.offer = [weak_app] {
        if (const auto held = weak_app.lock()) {
            // An event is news: a page that misses it reads the state when it loads.
            (void)emit_all(*held, ipc::events::import_offer);
        }
    };
    return callbacks;
}

}  // namespace

void WatchFolderSetup::sync(const CoreHandle& core) {
    sync_watch_folder(*core);
}

void WatchFolderSetup::start_worker(const platform::ShellHandle& app, const CoreHandle& core) {
    const platform::KnownFolders& folders = app->known_folders();
    // Stays empty when there is no application data folder; the worker is then built without a
    // file path for unmoved imports.
    std::optional<std::filesystem::path> unmoved;
    if (auto app_data = platform::application_data_folder(folders, base::application_identifier)) {
        unmoved = *app_data / watch::unmoved_imports_file_name;
    }
    const std::weak_ptr<watch::WatchCore> weak_core = core;
    auto worker = std::make_unique<watch::WatchWorker>(folders.downloads(), weak_core, shell_callbacks(app),
                                                       std::move(unmoved));
    // The thread's function owns the worker, so the worker lives until that function is destroyed,
    // independent of this setup object.
    spawn_detached_or_exit([worker = std::move(worker)] {
        watch::SteadyTickTimer timer;
        watch::run_watch_worker(*worker, timer);
    });
}

}  // namespace quorvale::app
