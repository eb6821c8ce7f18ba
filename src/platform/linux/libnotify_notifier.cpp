/*
 * Shows desktop notifications through libnotify, setting the library up at the first `show` and
 * shutting it down with the notifier, with one mutex over all of it so that calls from several
 * threads run one after another.
 */
#include "platform/linux/libnotify_notifier.hpp"

#include <libnotify/notify.h>

#include <mutex>

#include "base/failure.hpp"

namespace quorvale::platform {
namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

class LibnotifyNotifier : public Notifier {
public:
    ~LibnotifyNotifier() override {
        std::lock_guard lock(mutex_);
        if (initialised_) {
            notify_uninit();
        }
    }

    base::Status show(const std::string& title, const std::string& body) override {
        std::lock_guard lock(mutex_);
        // `initialised_` is set only after set-up succeeds, so a failed set-up is tried again at
        // the next call and a successful one is not repeated.
        if (!initialised_ && !notify_init("Quorvale")) {
            return base::fail(base::AppError(base::AppError::Kind::Io, "notifications are not available"));
        }
        initialised_ = true;
        std::unique_ptr<NotifyNotification, GObjectUnref> notification(
            notify_notification_new(title.c_str(), body.c_str(), nullptr));
        GError* raw_error = nullptr;
        if (!notify_notification_show(notification.get(), &raw_error)) {
            // The error is this code's to free. It may be null, hence the fixed text as a
            // fallback.
            std::unique_ptr<GError, GErrorFree> error(raw_error);
            return base::fail(base::AppError(base::AppError::Kind::Io,
                                             error ? error->message : "the notification was not shown"));
        }
        return {};
    }

private:
    std::mutex mutex_;
    bool initialised_ = false;
};

}  // namespace

std::shared_ptr<Notifier> make_libnotify_notifier() {
    return std::make_shared<LibnotifyNotifier>();
}

}  // namespace quorvale::platform
