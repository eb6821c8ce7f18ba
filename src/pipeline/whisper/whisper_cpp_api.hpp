#pragma once

#include <atomic>
#include <memory>

#include "pipeline/whisper/whisper_api.hpp"

namespace quorvale::pipeline::whisper {

// The local engine's calls made of the whisper.cpp library this build links. A full transcription stops
// early once `cancelled` is set; the flag must outlive the engine.
std::shared_ptr<WhisperApi> whisper_cpp_api(const std::atomic<bool>& cancelled);

}  // namespace quorvale::pipeline::whisper
