#pragma once

#include <atomic>
#include <memory>
#include <span>

namespace quorvale::audio {

// The loudest sample of each input since the last reading. The mixer raises the peaks, the level meter
// reads and resets them; neither takes a lock.
struct LevelPeaks {
    std::atomic<float> mic{0.0f};
    std::atomic<float> system{0.0f};
    // Set when the mixed source stops; the meter then ends without a final reading.
    std::atomic<bool> stopped{false};
};

// A flag shared by the mixed source, its mixer thread and the level meter.
using SharedFlag = std::shared_ptr<std::atomic<bool>>;

// The largest |x| over the finite samples; 0 for an empty buffer.
float buffer_peak(std::span<const float> samples);

// Raises the stored peak to `peak` if that is larger; it never goes down between readings.
void raise_peak(std::atomic<float>& stored, float peak);

}  // namespace quorvale::audio
