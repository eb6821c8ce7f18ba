#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

#include "base/error.hpp"
#include "library/watch/file_signature.hpp"
#include "library/watch/import_notice.hpp"
#include "library/watch/unmoved_imports.hpp"
#include "library/watch/watch_core.hpp"
#include "library/watch/watch_folder.hpp"
#include "records/records.hpp"

namespace quorvale::library::watch {

struct WatchCallbacks {
    // Shows a notice to the user; called on the worker's thread.
    std::function<void(const ImportNotice&)> notify;
    // Tells the pages that offers are waiting ("import-offer"); called on the worker's thread.
    std::function<void()> offer;
};

// Imports the files that settle in the watch folder and moves the originals aside, and offers the audio
// files that finish arriving in the Downloads folder. A file is settled when two looks in a row, one tick
// apart, see the same size and modification time.
//
// Threading: owned by one thread at a time (the worker's); it holds the core strongly only during a tick.
class WatchWorker {
public:
    // `unmoved_file` keeps the imported files that could not be moved aside across restarts; without it
    // they are remembered for this run only.
    WatchWorker(std::optional<std::filesystem::path> downloads, std::weak_ptr<WatchCore> core,
                WatchCallbacks callbacks, std::optional<std::filesystem::path> unmoved_file);

    // One look at the folders. False when the core is gone, so that the worker ends. A stop request ends
    // the watch-folder imports after the file in hand.
    bool tick(std::stop_token stop = {});

    // Whether the file has the same signature as at the last look (and records this look). A file that
    // failed or could not be moved away is not settled again until it changes.
    bool file_is_settled(const std::filesystem::path& path);

private:
    void import_file(WatchCore& core, const records::Settings& settings,
                     const std::filesystem::path& watch_folder, const WatchedFile& file);
    void import_watch_folder(WatchCore& core, const records::Settings& settings, const WatchScan& scan,
                             std::stop_token stop);
    void offer_downloads(WatchCore& core, const WatchScan* watched);
    // Marks a file that stays where it is after its turn, so that it is not taken again while unchanged.
    void set_aside(const std::filesystem::path& path);
    void prune();

    std::optional<std::filesystem::path> downloads_;
    std::weak_ptr<WatchCore> core_;
    WatchCallbacks callbacks_;
    std::map<std::filesystem::path, FileSignature> pending_;
    std::map<std::filesystem::path, FileSignature> handled_;
    UnmovedImports unmoved_;
    std::optional<std::set<std::filesystem::path>> known_downloads_;
};

// The wait between two ticks.
class TickTimer {
public:
    virtual ~TickTimer() = default;
    // Returns after one period, or false at once when a stop is requested.
    virtual bool wait(std::stop_token stop) = 0;
};

// Three seconds of the steady clock, cut short by a stop request.
class SteadyTickTimer final : public TickTimer {
public:
    static constexpr std::chrono::seconds period{3};
    bool wait(std::stop_token stop) override;

private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
};

// The worker's thread: a tick after every wait, until a tick finds the core gone or the timer is stopped.
void run_watch_worker(WatchWorker& worker, TickTimer& timer, std::stop_token stop = {});

}  // namespace quorvale::library::watch
