#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "audio/level_peaks.hpp"
#include "audio/stop_channel.hpp"

namespace quorvale::audio {

// The time between two readings, counted from the end of a reading.
inline constexpr std::chrono::nanoseconds kLevelTick{83'000'000};

// One reading of the input levels, each from 0 to 1; no system level while no system audio is captured.
struct LevelReading {
    float mic = 0.0f;
    std::optional<float> system;

    friend bool operator==(const LevelReading&, const LevelReading&) = default;
};

// Where the readings go (the "recording-level" event).
using LevelSink = std::function<void(const LevelReading&)>;

// A peak on a decibel scale: -60 dBFS and below give 0, full scale gives 1; 0, negative and non-finite
// peaks give 0.
float peak_level(float peak);

// The clock the meter waits on; tests replace it.
class MeterClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~MeterClock() = default;
    virtual time_point now() const = 0;
    // Waits on the stop receiver until the deadline, or without a limit when there is none.
    virtual std::expected<StopSignal, RecvError> wait(StopReceiver& stop,
                                                      std::optional<time_point> deadline) = 0;
};

// The monotonic system clock.
MeterClock& steady_meter_clock();

// The level meter's thread body: every tick it reads and resets the peaks and sends a reading, until a
// stop arrives, the stop sender is dropped, or the peaks are marked stopped.
void level_meter_thread(StopReceiver stop, std::shared_ptr<LevelPeaks> peaks, LevelSink sink,
                        SharedFlag system_captured, MeterClock& clock = steady_meter_clock());

}  // namespace quorvale::audio
