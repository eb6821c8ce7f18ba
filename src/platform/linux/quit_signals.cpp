/*
 * Turns three Unix signals into one call of the listener, by way of GLib main loop sources.
 * Whichever source fires first takes the whole watch down and restores default handling before the
 * listener runs; destruction ends the watch without calling it.
 */
#include "platform/linux/quit_signals.hpp"

#include <glib-unix.h>

#include <csignal>

namespace quorvale::platform {

namespace {

constexpr std::array<int, 3> quit_signals = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

QuitSignals::QuitSignals(std::function<void()> listener) : listener_(std::move(listener)) {
    for (std::size_t index = 0; index < quit_signals.size(); ++index) {
        sources_[index] = g_unix_signal_add(quit_signals[index], &QuitSignals::on_signal, this);
    }
}

QuitSignals::~QuitSignals() {
    end_watch();
}

void QuitSignals::end_watch() {
    bool watched = false;
    for (guint& source : sources_) {
        if (source != 0) {
            g_source_remove(source);
            // Zero marks the source as gone, so the destructor's later call finds nothing to
            // remove and leaves the signal handling alone.
            source = 0;
            watched = true;
        }
    }
    if (!watched) {
        return;
    }
    // GLib puts the default back only once the removed sources are finalised; a second signal must not
    // wait for that.
    for (const int signal : quit_signals) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

gboolean QuitSignals::on_signal(gpointer self) {
    auto* watch = static_cast<QuitSignals*>(self);
    watch->end_watch();
    watch->listener_();
    return G_SOURCE_REMOVE;
}

}  // namespace quorvale::platform
