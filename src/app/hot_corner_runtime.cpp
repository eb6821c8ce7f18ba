/*
 * Runs a watcher thread that samples the pointer and calls a trigger on a corner hit, and keeps
 * that thread in step with the stored setting. A new configuration is applied to the thread first
 * and saved second, with a rollback when the save fails. The runtime and its thread share one
 * block holding the configuration and the stop flag, so a running watcher takes a change without a
 * restart.
 */
#include "app/hot_corner_runtime.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/app_core.hpp"
#include "app/hot_corner_hit.hpp"
#include "base/failure.hpp"
#include "storage/settings_update.hpp"

namespace quorvale::app {

namespace {

constexpr auto tick = std::chrono::milliseconds(100);

std::optional<std::string_view> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string_view(value);
}

}  // namespace

SessionKind session_kind_of(std::optional<std::string_view> session_type,
                            std::optional<std::string_view> wayland_display) {
    if (session_type == "wayland") {
        return SessionKind::wayland;
    }
    // Tested before x11 is considered: a session type of x11 with WAYLAND_DISPLAY set to wayland-0
    // is answered as wayland.
    if (wayland_display && !wayland_display->empty()) {
        return SessionKind::wayland;
    }
    return session_type == "x11" ? SessionKind::x11 : SessionKind::other;
}

SessionKind detect_session_kind() {
    return session_kind_of(environment("XDG_SESSION_TYPE"), environment("WAYLAND_DISPLAY"));
}

HotCornerRuntime::HotCornerRuntime(std::shared_ptr<platform::HotCornerProbe> probe, bool supported,
                                   std::optional<records::UnsupportedReason> reason, Trigger trigger)
    : probe_(std::move(probe)), trigger_(std::move(trigger)), supported_(supported), reason_(reason) {}

HotCornerRuntime::~HotCornerRuntime() {
    // The thread must be joined before the members go: destroying a joinable std::thread ends the
    // program.
    std::lock_guard lock(thread_mutex_);
    stop_watcher();
}

bool HotCornerRuntime::watching() {
    std::lock_guard lock(thread_mutex_);
    // A thread that has returned stays joinable until it is joined, so the flag is needed as well.
    return watcher_.joinable() && *watcher_running_;
}

void HotCornerRuntime::watch(const std::shared_ptr<Shared>& shared,
                             const std::shared_ptr<platform::HotCornerProbe>& probe, const Trigger& trigger,
                             const std::shared_ptr<std::atomic<bool>>& running) {
    // Starting armed lets a pointer already resting in the corner fire at the first sample.
    bool armed = true;
    std::unique_lock lock(shared->mutex);
    while (!shared->stop) {
        // The copy lets the probe and the trigger run without the lock, so neither holds up
        // apply() while it stores a new configuration.
        const records::HotCornerConfig config = shared->config;
        lock.unlock();
        if (auto sample = probe->probe(); sample && hot_corner_hit(armed, config, *sample)) {
            trigger();
        }
        lock.lock();
        // Raising stop ends the wait early. A new configuration does not wake the thread; it is
        // read after the current wait.
        shared->wake.wait_for(lock, tick, [&] { return shared->stop; });
    }
    *running = false;
}

// The caller holds thread_mutex_. This must not run on the watcher thread, for instance from the
// trigger, because a thread cannot join itself.
void HotCornerRuntime::stop_watcher() {
    if (!watcher_.joinable()) {
        return;
    }
    {
        // Setting the flag under the lock keeps it from slipping in between the watcher's test and
        // its wait, where the wake would be missed.
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->wake.notify_all();
    watcher_.join();
}

base::Status HotCornerRuntime::apply(const records::HotCornerConfig& config) {
    // Only enabling is refused; a disabled configuration is accepted on an unsupported desktop
    // too.
    if (config.enabled && !supported_) {
        return base::fail(base::AppError::Kind::HotCornerUnsupported);
    }
    std::lock_guard lock(thread_mutex_);
    {
        std::lock_guard live(shared_->mutex);
        shared_->config = config;
    }
    if (!config.enabled) {
        stop_watcher();
        return {};
    }
    if (watcher_.joinable() && *watcher_running_) {
        // The running watcher picks the new configuration up at its next tick.
        return {};
    }
    // Joins a finished thread that is still joinable, since assigning over a joinable std::thread
    // ends the program. With no thread it returns at once.
    stop_watcher();
    {
        std::lock_guard live(shared_->mutex);
        // An earlier stop leaves the flag raised, and a new watcher would leave its loop at once.
        shared_->stop = false;
    }
    watcher_running_ = std::make_shared<std::atomic<bool>>(true);
    try {
        watcher_ = std::thread(&HotCornerRuntime::watch, shared_, probe_, trigger_, watcher_running_);
    } catch (const std::system_error&) {
        exit_for_spawn_failure();
    }
    return {};
}

base::Status HotCornerRuntime::set(const records::HotCornerConfig& config, const ReadStored& read_stored,
                                   const Save& save) {
    std::lock_guard lock(set_mutex_);
    // Read before anything changes, as this is what a failed save goes back to.
    const records::HotCornerConfig old = read_stored();
    TRY(apply(config));
    if (auto saved = save(config); !saved) {
        (void)apply(old);  // the save's failure is the one answered
        return saved;
    }
    return {};
}

base::Status hot_corner_set(HotCornerRuntime& runtime, AppCore& core,
                            const records::HotCornerConfig& config) {
    return runtime.set(
        config, [&core] { return core.settings().hotCorner; },
        [&core](const records::HotCornerConfig& c) -> base::Status {
            TRY(core.update_settings([&](storage::StoredSettings& stored) {
                return storage::update_settings_hot_corner(stored, c.enabled, c.corner, c.modifier);
            }));
            return {};
        });
}

records::HotCornerStatus hot_corner_status(const HotCornerRuntime& runtime,
                                           const records::Settings& settings) {
    return records::HotCornerStatus{runtime.supported(), runtime.reason(), settings.hotCorner};
}

}  // namespace quorvale::app
