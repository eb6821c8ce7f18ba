#include "app/shell_snip_window.hpp"

#include "app/page_events.hpp"
#include "app/window_set.hpp"
#include "base/failure.hpp"
#include "ipc/events.hpp"
#include "library/snip/frozen_picture.hpp"

namespace quorvale::app {

std::expected<void, library::SnipWindow::OpenFailure> ShellSnipWindow::open() {
    if (app_->has_window(window_label::snip)) {
        return {};
    }
    const platform::WindowEntry* entry = window_set_entry(window_label::snip);
    if (entry == nullptr) {
        return base::fail(OpenFailure{OpenFailure::Reason::not_in_window_set, {}});
    }
    if (auto created = app_->create_window(*entry); !created) {
        return base::fail(OpenFailure{OpenFailure::Reason::build_failed, created.error().message()});
    }
    return {};
}

void ShellSnipWindow::offer_picture(const std::filesystem::path& address,
                                    std::shared_ptr<const std::string> picture) {
    app_->hold_asset(address, {std::move(picture), library::frozen_picture_type});
}

void ShellSnipWindow::withdraw_picture(const std::filesystem::path& address) {
    app_->withdraw_asset(address);
}

bool ShellSnipWindow::show_picture_under_page(const platform::CapturedImage& picture) {
    return app_->show_picture_under_page(window_label::snip, picture);
}

void ShellSnipWindow::clear_picture_under_page() {
    app_->clear_picture_under_page(window_label::snip);
}

void ShellSnipWindow::set_position(std::int32_t x, std::int32_t y) {
    (void)app_->move_window(window_label::snip, {x, y});  // the overlay's window calls have no answer to give
}

void ShellSnipWindow::set_size(std::uint32_t width, std::uint32_t height) {
    // The overlay's window calls have no answer to give.
    (void)app_->resize_window(window_label::snip, {width, height});
}

void ShellSnipWindow::show() {
    (void)app_->show_window(window_label::snip);  // the overlay's window calls have no answer to give
}

void ShellSnipWindow::focus() {
    (void)app_->focus_window(window_label::snip);  // the overlay's window calls have no answer to give
}

void ShellSnipWindow::hide() {
    (void)app_->hide_window(window_label::snip);  // the overlay's window calls have no answer to give
}

void ShellSnipWindow::send_snip_open(const library::SnipSession& session) {
    // The overlay's window calls have no answer to give.
    (void)emit_to(*app_, window_label::snip, ipc::events::snip_open, session);
}

void ShellSnipWindow::on_closed(std::function<void()> closed) {
    std::lock_guard lock(mutex_);
    closed_ = std::move(closed);
}

void ShellSnipWindow::report_closed() {
    // Called under the lock, so that a function once replaced is never called again.
    std::lock_guard lock(mutex_);
    if (closed_) {
        closed_();
    }
}

}  // namespace quorvale::app
