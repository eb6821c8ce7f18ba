#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "library/snip/snip_session.hpp"

namespace quorvale::library {

// The id after `last`: counts up from 1, and after 4294967295 comes 1 again (0 is never an id).
std::uint32_t next_session_id(std::uint32_t last);

// The snip session state: one per program, shared by the screenshot flow, which opens and clears
// sessions, and the overlay's commands, which report to the waiting flow.
//
// Threading: any thread may call any operation. One mutex guards the state and is held only for the
// operation's own short work (a copy, or one send on a channel without a bound), so the overlay's
// commands never wait for the flow. Lock order: this mutex, then the channel's own.
class Snipper {
public:
    struct Begun {
        SnipSession session;
        SnipReceiver receiver;
    };

    // Opens a new session for the frozen screen with the next id and a new channel. An older session's
    // sender is dropped, which ends that session's wait as disconnected.
    Begun begin_session(const std::filesystem::path& frozen_screen);

    // Clears the session and drops its sender, if `id` is still the current session.
    void end_session(std::uint32_t id);

    // Pass the page's messages to the waiting flow, if there is one. Ids are not compared here: the
    // waiting side drops messages of other sessions.
    void ready(std::uint32_t id);
    void finish(std::uint32_t id, std::optional<SnipArea> area);

    std::optional<SnipSession> current() const;

private:
    void send(SnipMessage message);

    mutable std::mutex mutex_;
    SnipSender sender_;
    std::optional<SnipSession> session_;
    std::uint32_t last_id_ = 0;
};

}  // namespace quorvale::library
