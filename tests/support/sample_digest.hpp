#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace quorvale::testing {

// A digest of the samples' exact bits (FNV-1a over each float's 32 bits): two runs agree only when every
// sample, NaNs and negative zeros included, is bit for bit the same.
inline std::uint64_t sample_bits_digest(std::span<const float> samples) {
    std::uint64_t digest = 1469598103934665603ULL;
    for (const float value : samples) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        digest = (digest ^ bits) * 1099511628211ULL;
    }
    return digest;
}

}  // namespace quorvale::testing
