/*
 * Sends a typed event in two steps: event_payload produces the text, then the PageWindows call of
 * the same name takes it with the event's name. Event and payload share one template parameter, so
 * a payload of the wrong type for its event does not compile.
 */
#pragma once

#include <string_view>

#include "base/error.hpp"
#include "ipc/event_info.hpp"
#include "ipc/events.hpp"
#include "json/json.hpp"
#include "platform/page_windows.hpp"
#include "records/app_error_json.hpp"

// Typed events to the pages: the payload is written as compact JSON and handed to the shell's windows.
namespace quorvale::app {

template <typename Payload>
base::Result<std::string> event_payload(const Payload& payload) {
    auto written = json::to_compact(payload);
    if (!written) {
        // The writer's error becomes the detail of an Io error, so callers handle one error type.
        return base::fail(base::AppError::Kind::Io, std::move(written.error()));
    }
    return std::move(*written);
}

template <typename Payload>
base::Status emit_to(platform::PageWindows& pages, std::string_view label, ipc::Event<Payload> event,
                     const Payload& payload) {
    // TRY returns the error at once when the payload can't be written, so no window is asked to
    // send a partial event.
    auto text = TRY(event_payload(payload));
    return pages.emit_to(label, event.name, text);
}

template <typename Payload>
base::Status emit_all(platform::PageWindows& pages, ipc::Event<Payload> event, const Payload& payload) {
    auto text = TRY(event_payload(payload));
    return pages.emit_all(event.name, text);
}

template <typename Payload>
base::Status emit_to_shown(platform::PageWindows& pages, ipc::Event<Payload> event, const Payload& payload) {
    auto text = TRY(event_payload(payload));
    return pages.emit_to_shown(event.name, text);
}

// Events without a payload carry null.
inline base::Status emit_to(platform::PageWindows& pages, std::string_view label, ipc::Event<void> event) {
    // The literal is already valid JSON, so event_payload is skipped and the only failure left is
    // the window call's own.
    return pages.emit_to(label, event.name, "null");
}

inline base::Status emit_all(platform::PageWindows& pages, ipc::Event<void> event) {
    return pages.emit_all(event.name, "null");
}

}  // namespace quorvale::app
