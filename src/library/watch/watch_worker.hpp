#pragma once

#include <atomic>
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
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "library/watch/file_signature.hpp"
#include "library/watch/import_notice.hpp"
#include "library/watch/unmoved_imports.hpp"
#include "library/watch/watch_folder.hpp"
#include "records/records.hpp"

namespace quorvale::library::watch {

// What the watch worker needs of the application core. Called on the worker's thread; the core takes its
// own locks inside each call.
class WatchCore {
public:
    virtual ~WatchCore() = default;
    // A copy of the settings as they are now.
    virtual records::Settings settings() = 0;
    // Imports files as recordings of a project and queues them, as the import command does.
    virtual base::Result<records::ImportOutcome> import_recordings(const records::ImportRequest& request,
                                                              records::ImportSource source) = 0;
    // Adds files to the import offers that the main window takes.
    virtual void offer_imports(const std::vector<std::filesystem::path>& paths) = 0;
};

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

// Runs a worker on a thread of its own: a tick after every wait, until the core is gone or the owner goes.
// Destroying it asks the thread to stop and joins it; a stop cuts the wait short, and a tick in progress
// ends after the file in hand.
class WatchWorkerThread {
public:
    WatchWorkerThread(std::unique_ptr<WatchWorker> worker, std::unique_ptr<TickTimer> timer);
    ~WatchWorkerThread();
    WatchWorkerThread(const WatchWorkerThread&) = delete;
    WatchWorkerThread& operator=(const WatchWorkerThread&) = delete;

    // Whether the thread has ended because the core was gone.
    bool finished() const { return finished_.load(); }

private:
    std::unique_ptr<WatchWorker> worker_;
    std::unique_ptr<TickTimer> timer_;
    std::atomic<bool> finished_{false};
    std::jthread thread_;
};

}  // namespace quorvale::library::watch
