/*
 * Runs the background update pass: wait, check, download, and show a desktop notice when a package
 * has become ready. The settings and the updater state are asked for anew in each pass, so
 * switching automatic updates on or off takes effect at the next one. The sleeper is both the
 * timer and the way to end the loop.
 */
#include "net/update/update_thread.hpp"

#include <fmt/format.h>

#include <thread>

namespace quorvale::net::update {
namespace {

void run_pass(const UpdateThreadLinks& links) {
    if (!links.auto_update_on()) {
        return;
    }
    const std::shared_ptr<Updates> updates = links.updates();
    if (!updates) {
        return;
    }
    // Errors and outcomes other than a fresh download have reached the pages as "update-status" already.
    const base::Result<AutoUpdateOutcome> outcome = auto_update_task(*updates, links.context);
    // A later pass that finds the update already ready gets downloaded = false, so the notice
    // isn't repeated every day.
    if (outcome && outcome->downloaded && outcome->status.state == records::UpdateState::ready) {
        const Notification notification = update_ready_notification(outcome->status);
        // The update is ready whether or not the notice shows.
        (void)links.notifier->show(notification.title, notification.body);
    }
}

}  // namespace

bool StoppableSleeper::sleep_for(std::chrono::seconds duration) {
    std::unique_lock lock(mutex_);
    // The predicate absorbs spurious wake-ups and makes a wait begun after stop() return false at
    // once.
    return !woken_.wait_for(lock, duration, [this] { return stopped_; });
}

void StoppableSleeper::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    woken_.notify_all();
}

Notification update_ready_notification(const records::UpdateStatus& status) {
    return {fmt::format("Quorvale {} is ready", status.version.value_or("")),
            "It installs when you quit Quorvale, or now from Settings \u203a About."};
}

void update_check_thread(const UpdateThreadLinks& links) {
    if (!links.sleeper->sleep_for(first_update_wait)) {
        return;
    }
    do {
        run_pass(links);
    } while (links.sleeper->sleep_for(update_pass_interval));
}

void spawn_update_thread(UpdateThreadLinks links) {
    // The thread owns its copy of the links, which must outlive the caller's.
    std::thread([links = std::move(links)] { update_check_thread(links); }).detach();
}

}  // namespace quorvale::net::update
