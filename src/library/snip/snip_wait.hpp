#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

#include "library/snip/snip_session.hpp"

namespace quorvale::library {

// How long the flow waits for the overlay: until `show_after` for the page to say it is ready (then the
// window is shown anyway), and until `give_up_after` in all; both count from the start of the wait.
struct SnipWaitLimits {
    std::chrono::milliseconds show_after{1500};
    std::chrono::milliseconds give_up_after{600'000};
};

// The waiting side's view of a session's channel and of time, so that the wait runs on a fake clock
// in tests. Used by one thread.
class SnipInbox {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~SnipInbox() = default;
    virtual Clock::time_point now() const = 0;
    // The next message; timeout when the deadline passes first; disconnected once the sender is gone.
    virtual std::expected<SnipMessage, audio::RecvError> receive_until(Clock::time_point deadline) = 0;
};

// A session's channel on the steady clock.
class ChannelInbox final : public SnipInbox {
public:
    explicit ChannelInbox(SnipReceiver receiver) : receiver_(std::move(receiver)) {}

    Clock::time_point now() const override { return Clock::now(); }
    std::expected<SnipMessage, audio::RecvError> receive_until(Clock::time_point deadline) override {
        return receiver_.recv_until(deadline);
    }

private:
    SnipReceiver receiver_;
};

// Waits for the overlay of session `id`: runs `show` once, when the page is ready or when `show_after`
// has passed, and answers the area of this session's finish (none when the page cancelled). Messages of
// other sessions are ignored. None when `give_up_after` passes or the channel is disconnected.
std::optional<SnipArea> wait_for_snip(SnipInbox& inbox, std::uint32_t id, const SnipWaitLimits& limits,
                                      const std::function<void()>& show);

}  // namespace quorvale::library
