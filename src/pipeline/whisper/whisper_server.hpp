#pragma once

#include <atomic>
#include <cstddef>

#include "pipeline/whisper/whisper_api.hpp"
#include "pipeline/whisper/whisper_helper.hpp"

namespace quorvale::pipeline::engine {

// Answers the program's requests (whisper_protocol.hpp) from `input` on `output` with the engine until the
// program closes `input`. A reader thread takes the requests, so a cancel, or the program going away, sets
// `cancelled` while a transcription runs; the engine's abort check reads it. Runs on the helper's main
// thread; the reader thread is joined before it returns.
HelperExit serve(WhisperApi& engine, int input, int output, std::atomic<bool>& cancelled);

// A segment's times kept inside the samples it came from: whisper.cpp does not clamp the last one.
SegmentTimes clamp_to_samples(SegmentTimes times, std::size_t sample_count);

}  // namespace quorvale::pipeline::engine
