#pragma once

#include <span>
#include <string_view>

namespace quorvale::ipc {

// An event the core sends to the pages, typed by its payload (void: no payload, sent as null).
template <typename Payload>
struct Event {
    std::string_view name;
};

// One event of the catalogue, its payload written as in the schema ("RecordingStatus", "unit").
struct EventInfo {
    std::string_view name;
    std::string_view payload;
};

// The events in schema order, generated from the schema.
std::span<const EventInfo> event_catalogue();

}  // namespace quorvale::ipc
