#pragma once

#include <glib.h>

#include <array>
#include <functional>

namespace quorvale::platform {

// Watches SIGINT, SIGTERM and SIGHUP from the GLib main loop and calls the listener at the first of them.
// The watch then ends and the signals have their default effect again, so that a second one ends the
// program at once, whatever the quit that the first began is doing.
//
// Threading: made, run and destroyed on the main thread; the listener runs there.
class QuitSignals {
public:
    explicit QuitSignals(std::function<void()> listener);
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    static gboolean on_signal(gpointer self);
    void end_watch();

    std::function<void()> listener_;
    std::array<guint, 3> sources_{};
};

}  // namespace quorvale::platform
