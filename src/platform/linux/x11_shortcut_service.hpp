#pragma once

#include <glib.h>

#include <functional>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "platform/linux/x11_key_grabs.hpp"
#include "platform/shortcut_key.hpp"

namespace quorvale::platform {

// The shell's global shortcuts on X11: key grabs whose presses and releases reach the listener from the
// GLib main loop. The X connection opens at the first registration.
//
// Threading: every operation and the listener run on the main thread.
class X11ShortcutService {
public:
    using Listener = std::function<void(ShortcutKey key, ShortcutState state)>;

    // `display` as X names it ("" for $DISPLAY); none: global shortcuts are not available here (a
    // Wayland session), and every registration says so.
    X11ShortcutService(std::optional<std::string> display, Listener listener);
    ~X11ShortcutService();
    X11ShortcutService(const X11ShortcutService&) = delete;
    X11ShortcutService& operator=(const X11ShortcutService&) = delete;

    base::Status register_key(ShortcutKey key);
    base::Status unregister_key(ShortcutKey key);

private:
    base::Status connect();
    // Replies to the grabs may bring events along that the descriptor no longer announces.
    void drain_soon();
    void deliver();
    static gboolean on_readable(gint descriptor, GIOCondition condition, gpointer self);
    static gboolean on_idle(gpointer self);

    std::optional<std::string> display_;
    Listener listener_;
    std::optional<X11KeyGrabs> grabs_;
    guint watch_ = 0;
    guint idle_ = 0;
};

}  // namespace quorvale::platform
