#pragma once

#include <functional>
#include <string>
#include <utility>

namespace quorvale::ipc {

// One answer to a page: success with the result's JSON text, or failure with the error's JSON text.
struct Answer {
    bool ok = false;
    std::string text;

    friend bool operator==(const Answer&, const Answer&) = default;
};

// The one-shot way back to the page that made a call. It sends exactly one answer: `send` consumes it, and
// a reply dropped unsent (a body that never finished, a task that was thrown away before it ran) answers
// io_error "background task failed" from its destructor, so no page waits for ever.
//
// Threading: owned by one place at a time; it may be sent, moved and dropped on any thread.
class Reply {
public:
    using Channel = std::function<void(bool ok, std::string answer)>;

    Reply() = default;
    explicit Reply(Channel channel) : channel_(std::move(channel)) {}
    Reply(Reply&& other) noexcept : channel_(std::exchange(other.channel_, nullptr)) {}
    Reply& operator=(Reply&& other) noexcept;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply();

    void send(Answer answer);
    bool sent() const { return !channel_; }

private:
    Channel channel_;
};

}  // namespace quorvale::ipc
