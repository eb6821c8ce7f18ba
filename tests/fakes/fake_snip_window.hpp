/*
 * Implements the snip window interface without a desktop, so a test can drive the code that uses
 * it and then read back what happened. Calls made through the interface append a line to the log,
 * and one mutex guards that log along with the state later answers depend on. The hooks and the
 * close callback run on the calling thread with the mutex released, so they can call the window
 * again. The public settings are read without the mutex, so set them before another thread uses
 * the window.
 */
#pragma once

#include <fmt/format.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "library/snip/snip_window.hpp"

namespace quorvale::testing {

// The overlay window as records: every call in order in `log`, and the page's part played by the
// test through `when_announced` (on "snip-open") and `when_shown` (shown anywhere but off the screen).
class FakeSnipWindow final : public library::SnipWindow {
public:
    // Stays in force once set: each open() fails with it until the test resets it, and the attempt
    // is logged either way.
    std::optional<OpenFailure> open_failure;
    // Whether the window draws the frozen screen under its page, as the desktop shell's does.
    bool draws_picture_under_page = false;
    std::function<void(const library::SnipSession&)> when_announced;
    std::function<void()> when_shown;

    std::expected<void, OpenFailure> open() override {
        record("open");
        if (open_failure) {
            return std::unexpected(*open_failure);
        }
        return {};
    }
    void offer_picture(const std::filesystem::path& address,
                       std::shared_ptr<const std::string> picture) override {
        std::lock_guard lock(mutex_);
        // Only the file name reaches the log, while the map is keyed by the whole path: a/1.png
        // and b/1.png both log "offer 1.png" but are kept apart.
        log_.push_back("offer " + address.filename().string());
        offered_[address] = std::move(picture);
    }
    void withdraw_picture(const std::filesystem::path& address) override {
        std::lock_guard lock(mutex_);
        log_.push_back("withdraw " + address.filename().string());
        offered_.erase(address);
    }
    bool show_picture_under_page(const platform::CapturedImage& picture) override {
        std::lock_guard lock(mutex_);
        log_.push_back(fmt::format("picture under page {}x{}", picture.width, picture.height));
        // When the flag is off the picture is logged but not kept, and the false result tells the
        // caller that nothing is drawn beneath the page.
        if (draws_picture_under_page) {
            beneath_ = picture;
        }
        return draws_picture_under_page;
    }
    void clear_picture_under_page() override {
        std::lock_guard lock(mutex_);
        log_.push_back("clear picture under page");
        beneath_.reset();
    }
    void set_position(std::int32_t x, std::int32_t y) override {
        // record() takes the mutex itself and the mutex is not recursive, so this call has to
        // finish before the lock below is taken.
        record(fmt::format("position {},{}", x, y));
        std::lock_guard lock(mutex_);
        // Both coordinates must match; a window with only x at off_screen_at still counts as on
        // the screen.
        off_screen_ = x == library::off_screen_at && y == library::off_screen_at;
    }
    void set_size(std::uint32_t width, std::uint32_t height) override {
        record(fmt::format("size {}x{}", width, height));
    }
    void show() override {
        record("show");
        bool off_screen = false;
        {
            // The flag is copied out so that when_shown runs unlocked; a hook that called hide()
            // or log() under the lock would deadlock.
            std::lock_guard lock(mutex_);
            off_screen = off_screen_;
        }
        if (when_shown && !off_screen) {
            when_shown();
        }
    }
    void focus() override { record("focus"); }
    void hide() override { record("hide"); }
    void send_snip_open(const library::SnipSession& session) override {
        record(fmt::format("snip-open {}", session.id));
        if (when_announced) {
            when_announced(session);
        }
    }
    void on_closed(std::function<void()> closed) override {
        std::lock_guard lock(mutex_);
        closed_ = std::move(closed);
    }

    // The user closes the window.
    void close() {
        std::function<void()> closed;
        {
            std::lock_guard lock(mutex_);
            // Calling a copy outside the lock lets the callback use the window, or even register a
            // successor through on_closed.
            closed = closed_;
        }
        if (closed) {
            closed();
        }
    }

    // The picture the page can load under the address now, or null.
    std::shared_ptr<const std::string> picture(const std::filesystem::path& address) const {
        std::lock_guard lock(mutex_);
        const auto found = offered_.find(address);
        // The caller shares ownership, so the picture stays valid after withdraw_picture drops it
        // from the map.
        return found == offered_.end() ? nullptr : found->second;
    }

    // The picture drawn under the page now, if any.
    std::optional<platform::CapturedImage> picture_under_page() const {
        std::lock_guard lock(mutex_);
        return beneath_;
    }

    bool offers_no_picture() const {
        std::lock_guard lock(mutex_);
        return offered_.empty();
    }

    std::vector<std::string> log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }

private:
    void record(std::string entry) {
        std::lock_guard lock(mutex_);
        log_.push_back(std::move(entry));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> log_;
    std::map<std::filesystem::path, std::shared_ptr<const std::string>> offered_;
    std::function<void()> closed_;
    std::optional<platform::CapturedImage> beneath_;
    // False until a position is set, so a show() before any set_position runs when_shown.
    bool off_screen_ = false;
};

}  // namespace quorvale::testing
