/*
 * Chooses a movie's sound track in one pass that filters the tracks and keeps the best so far; the
 * result points into the movie's own track list and lives no longer than that.
 */
#include "audio/aac_track.hpp"

#include <algorithm>
#include <array>

namespace quorvale::audio {
namespace {

bool is_video_entry(const mp4::FourCc& type) {
    static constexpr std::array<std::string_view, 10> video{"avc1", "avc3", "hev1", "hvc1", "mp4v",
                                                            "vp08", "vp09", "av01", "s263", "encv"};
    const std::string_view name(type.data(), type.size());
    return std::find(video.begin(), video.end(), name) != video.end();
}

}  // namespace

const mp4::Track* find_aac_track(const mp4::Movie& movie) {
    const mp4::Track* best = nullptr;
    for (const mp4::Track& track : movie.tracks) {
        if (track.handler != mp4::fourcc("soun") || !track.audio ||
            std::any_of(track.entry_types.begin(), track.entry_types.end(), is_video_entry)) {
            continue;
        }
        // Track ids 3, 1, 2 leave 1; on equal ids the earlier track stays.
        if (best == nullptr || track.id < best->id) {
            best = &track;
        }
    }
    return best;
}

}  // namespace quorvale::audio
