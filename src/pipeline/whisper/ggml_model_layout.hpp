#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace quorvale::pipeline {

// whisper.cpp's loader trusts the model file: a file cut short may load "successfully" with weights it
// never read, and a tensor record with more than 4 dimensions overwrites its stack. These checks walk the
// ggml layout first (header, mel filters and vocabulary, or the voice-activity header, then the tensor
// records) and find the model whole only when every part lies inside the file, the records end exactly
// at its end, there is at least one, and each has 1 to 4 dimensions, a known element type and a size
// whisper.cpp can count. The header's values are left to whisper.cpp.

enum class GgmlModelKind { speech, voice_activity };

// The elements per block and bytes per block of a ggml element type.
struct GgmlBlock {
    std::uint32_t elements = 1;
    std::uint32_t bytes = 0;
};
// The block of an element type number; none for a type that does not exist.
using GgmlTypes = std::function<std::optional<GgmlBlock>(std::int32_t type)>;

// Why the bytes are not a whole model of that kind; none when they are.
std::optional<std::string> ggml_model_problem(std::span<const std::uint8_t> bytes, GgmlModelKind kind,
                                              const GgmlTypes& types);

}  // namespace quorvale::pipeline
