#include "audio/level_peaks.hpp"

#include <cmath>

namespace quorvale::audio {

float buffer_peak(std::span<const float> samples) {
    float peak = 0.0f;
    for (float x : samples) {
        if (std::isfinite(x)) {
            peak = std::fmax(peak, std::fabs(x));
        }
    }
    return peak;
}

void raise_peak(std::atomic<float>& stored, float peak) {
    float current = stored.load(std::memory_order_relaxed);
    while (peak > current && !stored.compare_exchange_weak(current, peak, std::memory_order_relaxed)) {
    }
}

}  // namespace quorvale::audio
