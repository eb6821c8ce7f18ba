/*
 * Looks at the watch folder and the Downloads folder once per tick and hands settled files to the
 * core. run_watch_worker alternates the timer's wait with tick, which reads the settings, imports
 * from the watch folder, offers downloads and last prunes its records. Both paths share
 * file_is_settled, with pending_ holding the signature of the previous look and handled_ that of
 * files left in place after their turn. The watch scan comes before the downloads because its
 * folders decide whether Downloads is left to the imports.
 */
#include "library/watch/watch_worker.hpp"

#include <sys/stat.h>

#include "library/import/import_files.hpp"
#include "library/import/import_title.hpp"
#include "storage/file_access.hpp"
#include "text/unicode.hpp"

namespace quorvale::library::watch {
namespace {

namespace fs = std::filesystem;

// The identity of a folder, following links, so that two spellings of one folder compare equal.
std::optional<std::pair<dev_t, ino_t>> folder_identity(const fs::path& folder) {
    struct stat info {};
    // stat follows links, so a link to a folder gives the target's device and inode; anything that
    // is not a folder has no identity.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return std::nullopt;
    }
    return std::pair{info.st_dev, info.st_ino};
}

// Whether the folder is one the watch-folder imports look at this tick.
bool is_watched(const fs::path& folder, const WatchScan& scan) {
    const auto identity = folder_identity(folder);
    if (!identity) {
        return false;
    }
    for (const fs::path& watched : scan.folders) {
        if (folder_identity(watched) == identity) {
            return true;
        }
    }
    return false;
}

bool readable(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

WatchWorker::WatchWorker(std::optional<fs::path> downloads, std::weak_ptr<WatchCore> core,
                         WatchCallbacks callbacks, std::optional<fs::path> unmoved_file)
    : downloads_(std::move(downloads)),
      core_(std::move(core)),
      callbacks_(std::move(callbacks)),
      unmoved_(std::move(unmoved_file)) {
    // Files left unmoved in an earlier run start out as handled, so a restart does not import them
    // again while their signatures match.
    handled_.insert(unmoved_.entries().begin(), unmoved_.entries().end());
}

bool WatchWorker::file_is_settled(const fs::path& path) {
    const auto signature = file_signature(path);
    if (!signature) {
        return false;
    }
    // A handled file stays out until its signature differs; then it must be seen twice like a new
    // one.
    if (const auto handled = handled_.find(path);
        handled != handled_.end() && handled->second == *signature) {
        return false;
    }
    const auto pending = pending_.find(path);
    // Compared before this look overwrites the last one: sizes of 100, 200 and 200 bytes on three
    // ticks, with the time unchanged between the last two, settle on the third.
    const bool settled = pending != pending_.end() && pending->second == *signature;
    pending_[path] = *signature;
    return settled;
}

// Takes a fresh signature, so the mark covers the file as it is after the import attempt; a file
// without a signature gets no mark.
void WatchWorker::set_aside(const fs::path& path) {
    if (const auto signature = file_signature(path)) {
        handled_[path] = *signature;
    }
}

void WatchWorker::import_file(WatchCore& core, const records::Settings& settings,
                              const fs::path& watch_folder, const WatchedFile& file) {
    const std::string name = import::display_file_name(file.path);
    // Its earlier turn no longer counts: the file is taken again because it changed.
    unmoved_.forget(file.path);
    if (callbacks_.notify) {
        callbacks_.notify(FoundNotice{name, file.project});
    }
    records::ImportRequest request;
    request.project = file.project;
    request.kind = settings.watchKind;
    request.language = settings.language;
    request.items.push_back(
        {file.path, import::import_title(text::utf8_lossy(file.path.stem().string())), std::string()});

    auto outcome = core.import_recordings(request, records::ImportSource::watch);
    std::string message;
    if (!outcome) {
        message = outcome.error().message();
    } else if (!outcome->failed.empty()) {
        message = outcome->failed.front().message;
    } else {
        // The outcome's project names the target folder, not the subfolder the file was found in.
        if (!move_to_imported(watch_folder, outcome->project, file.path)) {
            set_aside(file.path);
            if (const auto handled = handled_.find(file.path); handled != handled_.end()) {
                unmoved_.remember(file.path, handled->second);
            }
        }
        return;
    }
    set_aside(file.path);
    if (callbacks_.notify) {
        callbacks_.notify(FailedNotice{name, message});
    }
}

void WatchWorker::import_watch_folder(WatchCore& core, const records::Settings& settings,
                                      const WatchScan& scan, std::stop_token stop) {
    for (const WatchedFile& file : scan.files) {
        if (stop.stop_requested()) {
            return;
        }
        if (file_is_settled(file.path)) {
            // The first scanned folder is the watch folder itself, which move_to_imported needs as
            // its root.
            import_file(core, settings, scan.folders.front(), file);
        }
    }
}

void WatchWorker::offer_downloads(WatchCore& core, const WatchScan* watched) {
    if (!downloads_) {
        return;
    }
    // The watch-folder imports take the files of a watched Downloads folder; offering them as well would
    // import them twice. What is there when watching stops counts as known.
    if (watched != nullptr && is_watched(*downloads_, *watched)) {
        known_downloads_.reset();
        return;
    }
    const std::vector<fs::path> entries = import::list_audio_files(*downloads_);
    // The first look only takes stock: files already there become known and are not offered.
    if (!known_downloads_) {
        known_downloads_.emplace(entries.begin(), entries.end());
        return;
    }
    std::vector<fs::path> ready;
    for (const fs::path& entry : entries) {
        if (!known_downloads_->contains(entry) && file_is_settled(entry)) {
            ready.push_back(entry);
        }
    }
    if (ready.empty()) {
        return;
    }
    // Known by path, so an offered file is not offered again on later ticks, even if it changes.
    known_downloads_->insert(ready.begin(), ready.end());
    core.offer_imports(ready);
    if (callbacks_.offer) {
        callbacks_.offer();
    }
    ReceivedNotice received;
    for (const fs::path& path : ready) {
        received.names.push_back(import::display_file_name(path));
    }
    if (callbacks_.notify) {
        callbacks_.notify(received);
    }
}

// Forgets files that are gone, so a later file with the same path starts with no history.
void WatchWorker::prune() {
    std::erase_if(pending_, [](const auto& entry) { return !readable(entry.first); });
    // Erasing from handled_ inside the loop over it would invalidate the iterator, so the paths
    // are gathered first.
    std::vector<fs::path> gone;
    for (const auto& [path, signature] : handled_) {
        if (!readable(path)) {
            gone.push_back(path);
        }
    }
    for (const fs::path& path : gone) {
        handled_.erase(path);
        unmoved_.forget(path);
    }
}

bool WatchWorker::tick(std::stop_token stop) {
    const std::shared_ptr<WatchCore> core = core_.lock();
    if (!core) {
        return false;
    }
    const records::Settings settings = core->settings();
    std::optional<WatchScan> scan;
    if (settings.watchDir && settings.watchOn && storage::is_real_folder(*settings.watchDir)) {
        scan = scan_watch_folder(*settings.watchDir);
        import_watch_folder(*core, settings, *scan, stop);
    }
    if (!settings.offerDownloads) {
        // Turning offers off drops the list, so turning them on again takes stock anew instead of
        // offering what arrived meanwhile.
        known_downloads_.reset();
    } else {
        offer_downloads(*core, scan ? &*scan : nullptr);
    }
    prune();
    return true;
}

bool SteadyTickTimer::wait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // Nothing else wakes it: the wait ends after the period or at a stop request.
    wake_.wait_for(lock, stop, period, [] { return false; });
    return !stop.stop_requested();
}

void run_watch_worker(WatchWorker& worker, TickTimer& timer, std::stop_token stop) {
    // The wait comes first, so the first tick runs one period after the start, and a stop request
    // during the wait skips the tick.
    while (timer.wait(stop) && worker.tick(stop)) {
    }
}

}  // namespace quorvale::library::watch
