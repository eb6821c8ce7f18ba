#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "records/records.hpp"
#include "net/proxy/proxy_settings.hpp"
#include "net/update/update_events.hpp"
#include "net/update/update_service.hpp"

namespace quorvale::net::update {

// One change of the status; the fields it does not name keep their values.
struct UpdateChange {
    enum class Kind { checking, available, up_to_date, failed, downloading, ready };

    Kind kind = Kind::checking;
    std::string text;  // the found version for available, the failure's message for failed

    static UpdateChange checking() { return {Kind::checking, {}}; }
    static UpdateChange available(std::string version) { return {Kind::available, std::move(version)}; }
    static UpdateChange up_to_date() { return {Kind::up_to_date, {}}; }
    static UpdateChange failed(std::string message) { return {Kind::failed, std::move(message)}; }
    static UpdateChange downloading() { return {Kind::downloading, {}}; }
    static UpdateChange ready() { return {Kind::ready, {}}; }
};

void apply_update_change(records::UpdateStatus& status, const UpdateChange& change);

// The updater's shared state for the life of the program: the status, and the update found by the last check
// with the downloaded package.
//
// Threading: any thread. Three mutexes. The status mutex guards the status; it is held to copy or change it,
// and while a download's chunk sends a progress event. The package mutex guards the handle and the bytes; it
// is held to read or replace them and for the whole of an install. The status and package mutexes are never
// held together. The send mutex keeps the events of changes in the order of the changes: it is taken before
// the status mutex and held until the change's event has been sent (after the status mutex is released).
class Updates {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit Updates(std::string current_version, Clock clock = std::chrono::steady_clock::now);
    Updates(const Updates&) = delete;
    Updates& operator=(const Updates&) = delete;

    records::UpdateStatus snapshot() const;

    // Applies the change and sends its event; returns the status after it.
    records::UpdateStatus change(UpdateEventSink& events, const UpdateChange& change);

    struct Attempt {
        records::UpdateStatus status;  // after the change, or the unchanged status when it was turned away
        bool changed = false;
    };
    // Tests the state and applies the change in one hold of the status mutex, so two callers can never both
    // pass the test; the event is sent only when the change was made.
    Attempt change_if(UpdateEventSink& events, bool (*allowed)(records::UpdateState), const UpdateChange& change);

    // Counts one downloaded chunk and, at most once per 200 ms since the last progress event, sends one.
    void count_chunk(UpdateEventSink& events, std::size_t length,
                     std::optional<std::uint64_t> content_length);

    std::optional<UpdateHandle> handle() const;
    void store_handle(UpdateHandle handle);
    void store_package(std::string bytes);
    // Runs `install` on the handle and the bytes under the package mutex; "No update has been downloaded"
    // when either is absent.
    base::Status with_package(
        const std::function<base::Status(const UpdateHandle&, const std::string&)>& install);

private:
    Clock clock_;
    std::mutex send_mutex_;
    mutable std::mutex status_mutex_;
    records::UpdateStatus status_;
    std::chrono::steady_clock::time_point last_progress_{};
    mutable std::mutex package_mutex_;
    std::optional<UpdateHandle> handle_;
    std::optional<std::string> package_;
};

// Writes one line of the program's log.
using LogLine = std::function<void(std::string_view line)>;

// What the operations reach besides the state: the updater service, the user's proxy choice, the pages.
struct UpdateContext {
    std::shared_ptr<UpdaterService> service;
    std::shared_ptr<ProxySettings> proxy;
    std::shared_ptr<UpdateEventSink> events;
    LogLine log;  // empty: standard error
};

// AppError::Update carrying the detail.
base::AppError update_failed(std::string detail);

records::UpdateStatus update_status_snapshot(const Updates& updates);
records::UpdateStatus emit_update_status(Updates& updates, const UpdateContext& context,
                                     const UpdateChange& change);

// The updater client for the update server's origin, with the proxy that the user's settings choose for it.
base::Result<std::unique_ptr<UpdaterClient>> update_client_proxy(const UpdateContext& context);

base::Result<records::UpdateStatus> run_update_check(Updates& updates, const UpdateContext& context);
base::Result<records::UpdateStatus> download_update_package(Updates& updates, const UpdateContext& context);

struct AutoUpdateOutcome {
    records::UpdateStatus status;
    bool downloaded = false;  // the download step ran
};
// A check, then a download when the check found a newer version.
base::Result<AutoUpdateOutcome> auto_update_task(Updates& updates, const UpdateContext& context);

base::Status install_downloaded_update(Updates& updates, const UpdateContext& context);
// Refused with "update_busy" while busy; on success the program restarts and this does not return.
base::Status install_update_now(Updates& updates, const UpdateContext& context, bool busy);
// At the end of the event loop: installs a ready update unless busy; a failure is one log line.
void install_update_on_exit(Updates& updates, const UpdateContext& context, bool busy);
// The app menu's check; without a registered state it does nothing. Its result goes out as events only.
void menu_update_check_task(const std::shared_ptr<Updates>& updates, const UpdateContext& context);

}  // namespace quorvale::net::update
