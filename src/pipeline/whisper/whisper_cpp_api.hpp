#pragma once

#include <atomic>
#include <memory>

#include "pipeline/whisper/whisper_api.hpp"

namespace quorvale::pipeline::whisper {

// The local engine's calls made of the whisper.cpp library this build links. A full transcription stops
// early once `cancelled` is set; the flag must outlive the engine.
// Threading: the engine's calls run on the one thread that transcribes; `cancelled` may be set from any
// other thread and is only read by the engine's abort check.
std::shared_ptr<WhisperApi> whisper_cpp_api(const std::atomic<bool>& cancelled);

}  // namespace quorvale::pipeline::whisper
