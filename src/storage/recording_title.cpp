/*
 * Composes a recording's one-line title from its kind, the date in its folder name and its
 * measured audio length.
 */
#include "storage/recording_title.hpp"

#include <string_view>

#include "storage/m4a_duration.hpp"
#include "storage/share_names.hpp"
#include "storage/titles.hpp"

namespace quorvale::storage {

std::string_view recording_kind_title(records::RecordingType kind) {
    switch (kind) {
        case records::RecordingType::meeting:
            return "Meeting";
        case records::RecordingType::brainstorm:
            return "Brainstorm";
        case records::RecordingType::prompt:
            return "Prompt";
    }
    // A value that matches no case gives an empty word.
    return {};
}

std::string recording_title(const RecordingLocation& location) {
    constexpr std::string_view separator = " \u00B7 ";
    std::string line;
    if (location.kind) {
        line.append(recording_kind_title(*location.kind)).append(separator);
    }
    // The date is the only part added unconditionally, so the kind brings its separator after it
    // and the length brings one before it; leaving either out leaves no stray separator.
    line += format_share_date(location.folder);
    if (const auto times = m4a_duration(location.path / std::string(audio_file_name))) {
        line.append(separator).append(format_recording_length(times->duration_ms));
    }
    return line;
}

}  // namespace quorvale::storage
