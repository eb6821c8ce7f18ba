#include "audio/level_peaks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace quorvale::audio {
namespace {

constexpr float kLargestFinite = std::numeric_limits<float>::max();

}  // namespace

float buffer_peak(std::span<const float> samples) {
    // Eight running maxima the compiler can keep in one vector register; a NaN or an infinity never
    // compares as a new maximum. The largest is the same whatever the order.
    constexpr std::size_t lanes = 8;
    std::array<float, lanes> peaks{};
    const std::size_t whole = samples.size() - samples.size() % lanes;
    for (std::size_t i = 0; i < whole; i += lanes) {
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            const float magnitude = std::fabs(samples[i + lane]);
            peaks[lane] = magnitude > peaks[lane] && magnitude <= kLargestFinite ? magnitude : peaks[lane];
        }
    }
    float peak = 0.0f;
    for (std::size_t i = whole; i < samples.size(); ++i) {
        const float magnitude = std::fabs(samples[i]);
        peak = magnitude > peak && magnitude <= kLargestFinite ? magnitude : peak;
    }
    for (const float lane_peak : peaks) {
        peak = std::max(peak, lane_peak);
    }
    return peak;
}

void raise_peak(std::atomic<float>& stored, float peak) {
    float current = stored.load(std::memory_order_relaxed);
    while (peak > current && !stored.compare_exchange_weak(current, peak, std::memory_order_relaxed)) {
    }
}

}  // namespace quorvale::audio
