/*
 * Holds the current session and the sending end of its channel under one mutex. The flow takes the
 * receiver from begin_session, and ready and finish put messages into the sender until end_session
 * or a newer session drops it.
 */
#include "library/snip/snipper.hpp"

#include <limits>

namespace quorvale::library {

std::uint32_t next_session_id(std::uint32_t last) {
    return last == std::numeric_limits<std::uint32_t>::max() ? 1 : last + 1;
}

Snipper::Begun Snipper::begin_session(const std::filesystem::path& frozen_screen) {
    auto [sender, receiver] = audio::make_channel<SnipMessage>(std::numeric_limits<std::size_t>::max());
    std::lock_guard lock(mutex_);
    last_id_ = next_session_id(last_id_);
    sender_ = std::move(sender);
    session_ = SnipSession{last_id_, frozen_screen};
    return Begun{*session_, std::move(receiver)};
}

void Snipper::end_session(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    // A late end from a replaced session, say id 4 while 5 is current, must not close the newer
    // one; a second end for the same id does nothing.
    if (session_ && session_->id == id) {
        session_.reset();
        sender_.reset();
    }
}

void Snipper::ready(std::uint32_t id) {
    send(SnipReady{id});
}

void Snipper::finish(std::uint32_t id, std::optional<SnipArea> area) {
    send(SnipFinish{area, id});
}

std::optional<SnipSession> Snipper::current() const {
    std::lock_guard lock(mutex_);
    return session_;
}

void Snipper::send(SnipMessage message) {
    std::lock_guard lock(mutex_);
    // A flow that has gone makes the send fail; nobody is left to tell.
    (void)sender_.try_send(std::move(message));
}

}  // namespace quorvale::library
