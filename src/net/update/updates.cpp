/*
 * Drives an update from check through download to install, with the status state machine as the
 * gate between steps. Checks and downloads enter through a conditional state change, so a caller
 * that comes at the wrong moment gets the current status back instead of starting a second run.
 * Results are stored before the state that announces them is set, and failures become both a
 * status event and a returned error. Installing reads the stored handle and package and is reached
 * only from the ready state.
 */
#include "net/update/updates.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "base/failure.hpp"
#include "net/agent.hpp"
#include "net/proxy/url_parts.hpp"

namespace quorvale::net::update {
namespace {

using namespace std::chrono_literals;
using State = records::UpdateState;

constexpr auto progress_interval = 200ms;

// Ready is refused too: a new check would move the state on, and the install functions, which
// require ready, would then pass over the package already downloaded.
bool check_may_start(State state) {
    return state != State::checking && state != State::downloading && state != State::ready;
}

// After a failed download the state is failed, so a new check has to reach available before
// another download can start.
bool download_may_start(State state) {
    return state == State::available;
}

// Sends the failure to the pages, then hands the same error back so that the caller can return it
// in one expression.
base::AppError fail_status(Updates& updates, const UpdateContext& context, base::AppError error) {
    updates.change(*context.events, UpdateChange::failed(error.message()));
    return error;
}

}  // namespace

// Fields that a case leaves alone carry over on purpose: downloading and ready keep the version
// set by available, and ready keeps the final byte counts. The caller must hold whatever lock
// guards the status.
void apply_update_change(records::UpdateStatus& status, const UpdateChange& change) {
    switch (change.kind) {
        case UpdateChange::Kind::checking:
            status.state = State::checking;
            status.error.reset();
            break;
        case UpdateChange::Kind::available:
            status.state = State::available;
            status.version = change.text;
            break;
        case UpdateChange::Kind::up_to_date:
            status.state = State::up_to_date;
            status.version.reset();
            break;
        case UpdateChange::Kind::failed:
            status.state = State::failed;
            status.error = change.text;
            break;
        case UpdateChange::Kind::downloading:
            status.state = State::downloading;
            status.received = 0;
            status.total.reset();
            break;
        case UpdateChange::Kind::ready:
            status.state = State::ready;
            break;
    }
}

Updates::Updates(std::string current_version, Clock clock) : clock_(std::move(clock)) {
    status_.current = std::move(current_version);
    status_.state = State::idle;
}

records::UpdateStatus Updates::snapshot() const {
    const std::lock_guard lock(status_mutex_);
    return status_;
}

records::UpdateStatus Updates::change(UpdateEventSink& events, const UpdateChange& change) {
    return change_if(
               events, [](State) { return true; }, change)
        .status;
}

// The test is a plain function pointer that sees just the state; it runs under the status mutex,
// so it must stay quick and must not call back into this object.
Updates::Attempt Updates::change_if(UpdateEventSink& events, bool (*allowed)(State),
                                    const UpdateChange& change) {
    const std::lock_guard send_lock(send_mutex_);
    Attempt attempt;
    {
        const std::lock_guard lock(status_mutex_);
        if (allowed(status_.state)) {
            apply_update_change(status_, change);
            if (change.kind == UpdateChange::Kind::downloading) {
                // Starting the interval here holds back the first progress event until 200 ms into
                // the download, as the downloading event has just reported zero bytes.
                last_progress_ = clock_();
            }
            attempt.changed = true;
        }
        // Copied in the same hold as the change, so the event and the return value show this
        // change and not a later one.
        attempt.status = status_;
    }
    // Sent with the status mutex released, so a slow sink doesn't block snapshot(); the send
    // mutex, still held, keeps a later change's event from overtaking this one.
    if (attempt.changed) {
        events.update_status(attempt.status);
    }
    return attempt;
}

void Updates::count_chunk(UpdateEventSink& events, std::size_t length,
                          std::optional<std::uint64_t> content_length) {
    const std::lock_guard lock(status_mutex_);
    status_.received += length;
    status_.total = content_length;
    const auto now = clock_();
    // Chunks between events are still counted. With chunks at 50, 150, 210, 300 and 420 ms after
    // the start, events go out at 210 and 420, and the one at 210 includes the first three chunks.
    if (now - last_progress_ >= progress_interval) {
        last_progress_ = now;
        events.update_status(status_);
    }
}

std::optional<UpdateHandle> Updates::handle() const {
    const std::lock_guard lock(package_mutex_);
    return handle_;
}

void Updates::store_handle(UpdateHandle handle) {
    const std::lock_guard lock(package_mutex_);
    handle_ = std::move(handle);
}

void Updates::store_package(std::string bytes) {
    const std::lock_guard lock(package_mutex_);
    package_ = std::move(bytes);
}

base::Status Updates::with_package(
    const std::function<base::Status(const UpdateHandle&, const std::string&)>& install) {
    // Held while the callback runs, so the handle and bytes can't be replaced during an install.
    // The mutex isn't recursive: a callback that calls handle(), store_handle() or store_package()
    // would deadlock.
    const std::lock_guard lock(package_mutex_);
    if (!handle_ || !package_) {
        return base::fail(update_failed("No update has been downloaded"));
    }
    return install(*handle_, *package_);
}

base::AppError update_failed(std::string detail) {
    return base::AppError(base::AppError::Kind::Update, std::move(detail));
}

records::UpdateStatus update_status_snapshot(const Updates& updates) {
    return updates.snapshot();
}

records::UpdateStatus emit_update_status(Updates& updates, const UpdateContext& context,
                                         const UpdateChange& change) {
    return updates.change(*context.events, change);
}

base::Result<std::unique_ptr<UpdaterClient>> update_client_proxy(const UpdateContext& context) {
    // No choice means a direct connection, and it skips the validation below. A choice that can't
    // be used is an error; it doesn't fall back to connecting directly.
    const std::optional<ProxyEndpoint> choice = proxy_for_url(*context.proxy, context.service->origin());
    if (choice && (!client_proxy(*choice) || !parse_url(proxy_url(*choice, true)))) {
        return base::fail(update_failed(fmt::format("the proxy {} is not valid", proxy_label(*choice))));
    }
    ServiceResult<std::unique_ptr<UpdaterClient>> client = context.service->make_client(choice);
    if (!client) {
        return base::fail(update_failed(std::move(client.error().text)));
    }
    return std::move(*client);
}

base::Result<records::UpdateStatus> run_update_check(Updates& updates, const UpdateContext& context) {
    // Claims the check before any network work. A caller turned away gets a success holding the
    // present status, for example downloading, and no event is sent.
    const Updates::Attempt start =
        updates.change_if(*context.events, check_may_start, UpdateChange::checking());
    if (!start.changed) {
        return start.status;
    }
    auto client = update_client_proxy(context);
    if (!client) {
        return base::fail(fail_status(updates, context, std::move(client.error())));
    }
    ServiceResult<std::optional<UpdateHandle>> found = (*client)->check();
    if (!found) {
        return base::fail(fail_status(updates, context, update_failed(std::move(found.error().text))));
    }
    if (!*found) {
        return updates.change(*context.events, UpdateChange::up_to_date());
    }
    // Copied out first, because the next line moves the whole handle away.
    std::string version = (*found)->version;
    // Stored before the state becomes available, so a download admitted by that state finds a
    // handle.
    updates.store_handle(std::move(**found));
    return updates.change(*context.events, UpdateChange::available(std::move(version)));
}

base::Result<records::UpdateStatus> download_update_package(Updates& updates, const UpdateContext& context) {
    const std::optional<UpdateHandle> handle = updates.handle();
    // Returned without touching the status: nothing was started, so the pages get no failure
    // event.
    if (!handle) {
        return base::fail(update_failed("No update to download; check for updates first"));
    }
    const Updates::Attempt start =
        updates.change_if(*context.events, download_may_start, UpdateChange::downloading());
    if (!start.changed) {
        return start.status;
    }
    auto client = update_client_proxy(context);
    if (!client) {
        return base::fail(fail_status(updates, context, std::move(client.error())));
    }
    ServiceResult<std::string> package =
        (*client)->download(*handle, [&](std::size_t length, std::optional<std::uint64_t> content_length) {
            updates.count_chunk(*context.events, length, content_length);
        });
    if (!package) {
        return base::fail(fail_status(updates, context, update_failed(std::move(package.error().text))));
    }
    // The bytes must be in place before ready is announced, since an install may begin on another
    // thread as soon as that state is visible.
    updates.store_package(std::move(*package));
    return updates.change(*context.events, UpdateChange::ready());
}

base::Result<AutoUpdateOutcome> auto_update_task(Updates& updates, const UpdateContext& context) {
    // TRY returns a failed check's error to the caller here, so the download is not attempted.
    auto checked = TRY(run_update_check(updates, context));
    // Covers up_to_date as well as a check that was turned away, where the state is checking,
    // downloading or ready.
    if (checked.state != State::available) {
        return AutoUpdateOutcome{std::move(checked), false};
    }
    auto downloaded = TRY(download_update_package(updates, context));
    return AutoUpdateOutcome{std::move(downloaded), true};
}

// Passes the stored package to the service and turns its error into an AppError. The status stays
// as it was either way, so after a failure it is still ready and the install can be tried again.
base::Status install_downloaded_update(Updates& updates, const UpdateContext& context) {
    return updates.with_package([&](const UpdateHandle& handle, const std::string& package) -> base::Status {
        if (ServiceResult<void> installed = context.service->install(package, handle); !installed) {
            return base::fail(update_failed(std::move(installed.error().text)));
        }
        return {};
    });
}

base::Status install_update_now(Updates& updates, const UpdateContext& context, bool busy) {
    if (busy) {
        return base::fail(base::AppError::Kind::UpdateBusy);
    }
    // snapshot() releases the status mutex before the install takes the package mutex, which keeps
    // the two from being held together.
    if (updates.snapshot().state != State::ready) {
        return base::fail(update_failed("No update has been downloaded"));
    }
    if (base::Status installed = install_downloaded_update(updates, context); !installed) {
        return installed;
    }
    // Reached only when the restart failed, so this function has no successful return value.
    return base::fail(update_failed(context.service->restart().text));
}

void install_update_on_exit(Updates& updates, const UpdateContext& context, bool busy) {
    // Having nothing ready is the ordinary case at exit, so it returns without a log line.
    if (busy || updates.snapshot().state != State::ready) {
        return;
    }
    if (base::Status installed = install_downloaded_update(updates, context); !installed) {
        const std::string line =
            fmt::format("update install on exit failed: {}", installed.error().text_form());
        if (context.log) {
            context.log(line);
        } else {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    }
}

void menu_update_check_task(const std::shared_ptr<Updates>& updates, const UpdateContext& context) {
    if (updates) {
        // The outcome, failure included, reaches the pages as "update-status".
        (void)run_update_check(*updates, context);
    }
}

}  // namespace quorvale::net::update
