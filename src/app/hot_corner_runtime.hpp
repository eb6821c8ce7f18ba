#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "base/error.hpp"
#include "platform/hot_corner_probe.hpp"
#include "records/records.hpp"

namespace quorvale::app {

class AppCore;

enum class SessionKind { wayland, x11, other };

// The desktop session from XDG_SESSION_TYPE and WAYLAND_DISPLAY (an empty value counts as unset).
SessionKind session_kind_of(std::optional<std::string_view> session_type,
                            std::optional<std::string_view> wayland_display);
SessionKind detect_session_kind();

// The hot corner: while enabled (and supported), a watcher thread samples the probe every 100 ms and
// calls the trigger when the pointer enters the configured corner with the modifier held.
//
// Threading: the set lock serialises set(); inside it apply() takes the thread lock and, briefly, the
// live configuration's lock; the settings mutex is taken inside the set lock, never under the thread
// lock. The watcher takes only the live configuration's lock, for a copy. Disabling, and the runtime's
// end, stop the watcher and join it; that takes at most one tick.
class HotCornerRuntime {
public:
    using Trigger = std::function<void()>;
    // Reads the stored configuration and saves a new one (the settings update sends the status).
    using ReadStored = std::function<records::HotCornerConfig()>;
    using Save = std::function<base::Status(const records::HotCornerConfig&)>;

    HotCornerRuntime(std::shared_ptr<platform::HotCornerProbe> probe, bool supported,
                     std::optional<records::UnsupportedReason> reason, Trigger trigger);
    ~HotCornerRuntime();
    HotCornerRuntime(const HotCornerRuntime&) = delete;
    HotCornerRuntime& operator=(const HotCornerRuntime&) = delete;

    bool supported() const { return supported_; }
    std::optional<records::UnsupportedReason> reason() const { return reason_; }
    // Whether a watcher thread runs.
    bool watching();

    // Makes the configuration live: an enabled one starts the watcher (HotCornerUnsupported where the
    // hot corner is not supported; nothing changes then), a disabled one stops it.
    base::Status apply(const records::HotCornerConfig& config);
    // Applies and saves; a failed save puts the old configuration back and answers the save's error.
    base::Status set(const records::HotCornerConfig& config, const ReadStored& read_stored, const Save& save);

private:
    struct Shared {
        std::mutex mutex;  // over config and stop
        std::condition_variable wake;
        records::HotCornerConfig config;
        bool stop = false;
    };

    static void watch(const std::shared_ptr<Shared>& shared,
                      const std::shared_ptr<platform::HotCornerProbe>& probe, const Trigger& trigger,
                      const std::shared_ptr<std::atomic<bool>>& running);
    void stop_watcher();

    const std::shared_ptr<platform::HotCornerProbe> probe_;
    const Trigger trigger_;
    const bool supported_;
    const std::optional<records::UnsupportedReason> reason_;
    const std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();

    std::mutex set_mutex_;
    std::mutex thread_mutex_;
    std::thread watcher_;
    std::shared_ptr<std::atomic<bool>> watcher_running_;
};

// The settings command's body: applies and saves through the core's settings.
base::Status hot_corner_set(HotCornerRuntime& runtime, AppCore& core, const records::HotCornerConfig& config);

// The status the pages read: supported and reason from the runtime, the configuration as stored.
records::HotCornerStatus hot_corner_status(const HotCornerRuntime& runtime,
                                           const records::Settings& settings);

}  // namespace quorvale::app
