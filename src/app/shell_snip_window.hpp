#pragma once

#include <functional>
#include <mutex>

#include "library/snip/snip_window.hpp"
#include "platform/shell.hpp"

namespace quorvale::app {

// The overlay window "snip" as the shell shows it: built from the window set when first needed, and told
// of the user's close requests by the program's window listener.
//
// Threading: every operation may be called from any thread; the shell carries the window work over to its
// main thread. One mutex guards the close callback and is held while it runs, so the callback must not
// call on_closed itself.
class ShellSnipWindow final : public library::SnipWindow {
public:
    explicit ShellSnipWindow(platform::ShellHandle app) : app_(std::move(app)) {}

    std::expected<void, OpenFailure> open() override;
    void offer_picture(const std::filesystem::path& address,
                       std::shared_ptr<const std::string> picture) override;
    void withdraw_picture(const std::filesystem::path& address) override;
    bool show_picture_under_page(const platform::CapturedImage& picture) override;
    void clear_picture_under_page() override;
    void set_position(std::int32_t x, std::int32_t y) override;
    void set_size(std::uint32_t width, std::uint32_t height) override;
    void show() override;
    void focus() override;
    void hide() override;
    void send_snip_open(const library::SnipSession& session) override;
    void on_closed(std::function<void()> closed) override;

    // The user asked the window to close.
    void report_closed();

private:
    platform::ShellHandle app_;
    std::mutex mutex_;
    std::function<void()> closed_;
};

}  // namespace quorvale::app
