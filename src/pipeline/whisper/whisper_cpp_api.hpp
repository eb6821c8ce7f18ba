#pragma once

#include <memory>

#include "pipeline/whisper/whisper_api.hpp"

namespace quorvale::pipeline::whisper {

// The local engine's calls made of the whisper.cpp library this build links.
std::shared_ptr<WhisperApi> whisper_cpp_api();

}  // namespace quorvale::pipeline::whisper
