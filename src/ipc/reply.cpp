/*
 * Delivers a call's answer through its channel at most once, and answers with an error when a
 * Reply is dropped or overwritten unsent.
 */
#include "ipc/reply.hpp"

#include "ipc/answers.hpp"

namespace quorvale::ipc {

Reply& Reply::operator=(Reply&& other) noexcept {
    if (this != &other) {
        // Takes over the old channel, so the call it belonged to gets the error answer when this
        // local ends, after the new channel is in place.
        Reply dropped(std::move(*this));
        channel_ = std::exchange(other.channel_, nullptr);
    }
    return *this;
}

Reply::~Reply() {
    if (channel_) {
        send(answer_error(background_task_failed()));
    }
}

void Reply::send(Answer answer) {
    // Emptied before the call, so sent() is already true while the channel runs and a second send
    // does nothing.
    Channel channel = std::exchange(channel_, nullptr);
    if (channel) {
        channel(answer.ok, std::move(answer.text));
    }
}

}  // namespace quorvale::ipc
