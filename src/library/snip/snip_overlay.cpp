#include "library/snip/snip_overlay.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include "base/failure.hpp"
#include "base/startup_mark.hpp"
#include "library/snip/frozen_picture.hpp"
#include "library/snip/frozen_screen.hpp"
#include "library/snip/save_area.hpp"

namespace quorvale::library {
namespace {

base::AppError window_failure(const SnipWindow::OpenFailure& failure) {
    if (failure.reason == SnipWindow::OpenFailure::Reason::not_in_window_set) {
        return base::io_error("No screenshot window");
    }
    return base::io_error(fmt::format("Could not open the screenshot window: {}", failure.shell_message));
}

// While it lives, the page may load the frozen screen's picture from memory under its address.
class OfferedPicture {
public:
    OfferedPicture(SnipWindow& window, std::filesystem::path address,
                   std::shared_ptr<const std::string> picture)
        : window_(window), address_(std::move(address)) {
        window_.offer_picture(address_, std::move(picture));
    }
    ~OfferedPicture() { window_.withdraw_picture(address_); }
    OfferedPicture(const OfferedPicture&) = delete;
    OfferedPicture& operator=(const OfferedPicture&) = delete;

    const std::filesystem::path& address() const { return address_; }

private:
    SnipWindow& window_;
    std::filesystem::path address_;
};

// While it lives, the window draws the frozen screen under its page, where it can.
class PictureUnderPage {
public:
    PictureUnderPage(SnipWindow& window, const platform::CapturedImage& image)
        : window_(window), shown_(window.show_picture_under_page(image)) {}
    ~PictureUnderPage() {
        if (shown_) {
            window_.clear_picture_under_page();
        }
    }
    PictureUnderPage(const PictureUnderPage&) = delete;
    PictureUnderPage& operator=(const PictureUnderPage&) = delete;

    bool shown() const { return shown_; }

private:
    SnipWindow& window_;
    bool shown_;
};

// While it lives, the overlay's session is open. When it goes, on every path: the window stops
// reporting its close, is hidden, the session is cleared and the focus goes back where it was.
class OverlaySession {
public:
    OverlaySession(const SnipContext& context, const std::filesystem::path& frozen_screen)
        : context_(context), previous_focus_(context.foreground.active()) {
        auto begun = context.snipper->begin_session(frozen_screen);
        session_ = begun.session;
        receiver_ = std::move(begun.receiver);
        // A closed window ends the session, which ends the wait as disconnected.
        context.window.on_closed([snipper = context.snipper, id = session_.id] { snipper->end_session(id); });
    }

    ~OverlaySession() {
        context_.window.on_closed({});
        context_.window.hide();
        context_.snipper->end_session(session_.id);
        if (previous_focus_) {
            context_.foreground.activate(*previous_focus_);
        }
    }

    OverlaySession(const OverlaySession&) = delete;
    OverlaySession& operator=(const OverlaySession&) = delete;

    const SnipSession& session() const { return session_; }
    SnipReceiver take_receiver() { return std::move(receiver_); }

private:
    const SnipContext& context_;
    std::optional<platform::ForegroundWindow::Handle> previous_focus_;
    SnipSession session_;
    SnipReceiver receiver_;
};

std::optional<SnipArea> run_overlay(const SnipContext& context, const platform::ScreenMonitor& monitor,
                                    const std::filesystem::path& frozen_screen) {
    OverlaySession overlay(context, frozen_screen);
    // The page draws the new picture off the screen; the window comes onto it once the page says the
    // picture is drawn, so no earlier picture, nor a bare frame, ever shows there.
    show_off_screen(context.window, monitor);
    context.window.send_snip_open(overlay.session());
    base::startup_mark("snip-open-sent");
    ChannelInbox inbox(overlay.take_receiver());
    return wait_for_snip(inbox, overlay.session().id, context.limits, [&] {
        base::startup_mark("snip-showing");
        place_on_monitor(context.window, monitor);
        context.window.show();
        base::startup_mark("snip-shown");
        context.window.focus();
    });
}

}  // namespace

base::Result<bool> open_snip_overlay(const SnipContext& context, const std::filesystem::path& destination) {
    const std::optional<platform::ScreenMonitor> monitor = context.capture.monitor_at_cursor();
    if (!monitor) {
        return base::fail(base::io_error("No display found to capture"));
    }
    auto folder = TRY(frozen_screen_folder(context.folders));
    remove_old_frozen_screens(folder);

    const std::filesystem::path address =
        folder / frozen_screen_name(::getpid(), next_frozen_screen_number());
    const platform::ScreenRect rect{static_cast<double>(monitor->x), static_cast<double>(monitor->y),
                                    static_cast<double>(monitor->width),
                                    static_cast<double>(monitor->height)};
    // The area is saved from the pixels held here, neither read back nor decoded again.
    const platform::CapturedImage image = TRY(context.capture.capture_screen_region(rect));
    base::startup_mark("snip-captured");
    if (auto opened = context.window.open(); !opened) {
        return base::fail(window_failure(opened.error()));
    }
    // Drawn by the window under its page, the frozen screen shows with no transfer to the page nor decoding
    // there; the session then names no picture. Elsewhere the page loads it from memory, never from a file.
    const PictureUnderPage beneath(context.window, image);
    std::optional<OfferedPicture> offered;
    if (!beneath.shown()) {
        offered.emplace(context.window, address, TRY(frozen_picture(image)));
    }
    base::startup_mark("snip-frozen");

    const std::optional<SnipArea> area =
        run_overlay(context, *monitor, offered ? offered->address() : std::filesystem::path());
    if (!area) {
        return false;
    }
    if (auto saved = save_area(image, *area, destination); !saved) {
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);  // no half-written screenshot stays behind
        return base::fail(saved.error());
    }
    return true;
}

void prepare_snip_overlay(const SnipContext& context) {
    const std::optional<platform::ScreenMonitor> monitor = context.capture.monitor_at_cursor();
    if (monitor && context.window.open()) {
        place_on_monitor(context.window, *monitor);
    }
}

base::Result<bool> snip_pending_shot(const SnipContext& context, const std::filesystem::path& pending_shot) {
    return open_snip_overlay(context, pending_shot);
}

}  // namespace quorvale::library
