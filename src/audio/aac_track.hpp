#pragma once

#include "audio/mp4/reader.hpp"

namespace quorvale::audio {

// The AAC track of a file: among the sound tracks with an "mp4a" sample description and no video one, the
// one with the lowest track id. None when there is no such track.
const mp4::Track* find_aac_track(const mp4::Movie& movie);

}  // namespace quorvale::audio
