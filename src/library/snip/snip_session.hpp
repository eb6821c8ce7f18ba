#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>

#include "audio/channel.hpp"
#include "library/snip_area.hpp"
#include "records/records.hpp"

namespace quorvale::library {

// One frozen screen that the overlay shows; the page answers with the same id. The schema declares it.
using records::SnipSession;

// The overlay's page has decoded the frozen screen and may be shown.
struct SnipReady {
    std::uint32_t id = 0;
};

// The overlay's answer: the picked area, or none when the user cancelled.
struct SnipFinish {
    std::optional<SnipArea> area;
    std::uint32_t id = 0;
};

using SnipMessage = std::variant<SnipReady, SnipFinish>;

// The two ends of a session's channel. It has no bound, so a send never waits.
using SnipSender = audio::Sender<SnipMessage>;
using SnipReceiver = audio::Receiver<SnipMessage>;

}  // namespace quorvale::library
