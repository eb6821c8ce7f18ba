#pragma once

#include <vector>

struct AVFrame;

namespace quorvale::audio::import_decode {

// Replaces `mono` with the decoded buffer mixed down to mono 32-bit float: each frame the arithmetic mean
// of its channels, summed in channel order, full scale ±1.0. A one-channel buffer passes unchanged; a
// sample that is not a finite number counts as silence. False for a sample format that is not plain PCM.
bool mix_to_mono(const AVFrame& frame, std::vector<float>& mono);

}  // namespace quorvale::audio::import_decode
