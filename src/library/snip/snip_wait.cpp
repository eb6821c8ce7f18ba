/*
 * Runs the wait as one loop over a session's messages with two deadlines in turn: the show
 * deadline until the window is shown, then the overall end.
 */
#include "library/snip/snip_wait.hpp"

namespace quorvale::library {

std::optional<SnipArea> wait_for_snip(SnipInbox& inbox, std::uint32_t id, const SnipWaitLimits& limits,
                                      const std::function<void()>& show) {
    const SnipInbox::Clock::time_point start = inbox.now();
    const SnipInbox::Clock::time_point show_deadline = start + limits.show_after;
    const SnipInbox::Clock::time_point end = start + limits.give_up_after;
    bool shown = false;
    for (;;) {
        // Both deadlines are fixed points, so messages of other sessions extend neither: by
        // default 1.5 s and 600 s after the start.
        auto message = inbox.receive_until(shown ? end : show_deadline);
        if (!message) {
            if (message.error() == audio::RecvError::timeout && !shown) {
                show();
                shown = true;
                continue;
            }
            return std::nullopt;  // the time is up, or the session was replaced or closed
        }
        // A finish counts even before the window was shown; `show` then never runs.
        if (const auto* finish = std::get_if<SnipFinish>(&*message); finish != nullptr && finish->id == id) {
            return finish->area;
        }
        if (const auto* ready = std::get_if<SnipReady>(&*message);
            ready != nullptr && ready->id == id && !shown) {
            show();
            shown = true;
        }
    }
}

}  // namespace quorvale::library
