#pragma once

#include <cstdint>
#include <vector>

namespace quorvale::audio {

// One stretch of a recording as a complete M4A file in memory.
struct AudioChunk {
    std::vector<std::uint8_t> bytes;
    std::uint64_t index = 0;
    std::uint64_t start_ms = 0;
    std::uint64_t duration_ms = 0;
};

}  // namespace quorvale::audio
