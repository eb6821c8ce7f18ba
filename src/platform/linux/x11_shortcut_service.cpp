/*
 * Ties X key grabs to the GLib main loop. A watch on the connection's descriptor and a one-shot
 * idle source both end in deliver, which passes the events taken from the grabs to the listener.
 * Registering a key opens the connection when needed, while unregistering without one succeeds and
 * does nothing. The source ids double as flags: 0 means that no such source is attached.
 */
#include "platform/linux/x11_shortcut_service.hpp"

#include <glib-unix.h>

#include "base/failure.hpp"

namespace quorvale::platform {

namespace {

base::AppError service_error(std::string text) {
    return base::AppError(base::AppError::Kind::Io, std::move(text));
}

}  // namespace

X11ShortcutService::X11ShortcutService(std::optional<std::string> display, Listener listener)
    : display_(std::move(display)), listener_(std::move(listener)) {}

// Both sources hold a raw pointer to this object, so they have to leave the main loop before it
// goes.
X11ShortcutService::~X11ShortcutService() {
    if (watch_ != 0) {
        g_source_remove(watch_);
    }
    if (idle_ != 0) {
        g_source_remove(idle_);
    }
}

base::Status X11ShortcutService::connect() {
    if (grabs_) {
        return {};
    }
    if (!display_) {
        return base::fail(service_error("global shortcuts need an X11 session"));
    }
    grabs_ = X11KeyGrabs::open(*display_);
    if (!grabs_) {
        return base::fail(service_error("cannot open the X display for global shortcuts"));
    }
    watch_ = g_unix_fd_add(grabs_->descriptor(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                           &X11ShortcutService::on_readable, this);
    return {};
}

base::Status X11ShortcutService::register_key(ShortcutKey key) {
    TRY(connect());
    auto grabbed = grabs_->grab(key);
    drain_soon();
    return grabbed;
}

base::Status X11ShortcutService::unregister_key(ShortcutKey key) {
    if (!grabs_) {
        return {};
    }
    auto released = grabs_->ungrab(key);
    drain_soon();
    return released;
}

void X11ShortcutService::drain_soon() {
    // Several requests made before the loop is next idle share one source, and one drain takes the
    // events of them all.
    if (idle_ == 0) {
        idle_ = g_idle_add(&X11ShortcutService::on_idle, this);
    }
}

void X11ShortcutService::deliver() {
    if (!grabs_) {
        return;
    }
    for (const auto& [key, state] : grabs_->take_events()) {
        if (listener_) {
            listener_(key, state);
        }
    }
}

gboolean X11ShortcutService::on_readable(gint, GIOCondition, gpointer self) {
    auto* service = static_cast<X11ShortcutService*>(self);
    service->deliver();
    if (service->grabs_->lost()) {
        // A lost server would keep the descriptor readable for ever.
        service->watch_ = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

gboolean X11ShortcutService::on_idle(gpointer self) {
    auto* service = static_cast<X11ShortcutService*>(self);
    // Cleared before delivery, so that a listener which registers or unregisters a key can queue a
    // new drain, and so that the destructor does not remove a source that is already ending.
    service->idle_ = 0;
    service->deliver();
    return G_SOURCE_REMOVE;
}

}  // namespace quorvale::platform
