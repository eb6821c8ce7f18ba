#pragma once

#include <string>
#include <string_view>

#include "storage/documents.hpp"

namespace quorvale::storage {

// "Meeting", "Brainstorm" or "Prompt".
std::string_view recording_kind_title(records::RecordingType kind);

// The one-line description of a recording: its kind word when it has a kind, the date of its folder and
// the length of "audio.m4a" when that can be measured, joined by " · ", e.g.
// "Meeting · 5 Mar 2025 09:07 · 05:07". Never fails.
std::string recording_title(const RecordingLocation& location);

}  // namespace quorvale::storage
