/*
 * Turns the raw peaks left in LevelPeaks into 0-to-1 readings at a steady pace. The thread body
 * sleeps on the stop channel through a MeterClock, so a stop wakes it at once, and a timeout is
 * what triggers a reading.
 */
#include "audio/level_meter.hpp"

#include <algorithm>
#include <cmath>

namespace quorvale::audio {
namespace {

class SteadyMeterClock final : public MeterClock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }

    std::expected<StopSignal, RecvError> wait(StopReceiver& stop,
                                              std::optional<time_point> deadline) override {
        return deadline ? stop.recv_until(*deadline) : stop.recv();
    }
};

}  // namespace

float peak_level(float peak) {
    // The negated comparison also catches NaN.
    if (!(peak > 0.0f) || !std::isfinite(peak)) {
        return 0.0f;
    }
    // Maps -60..0 dB onto 0..1: a peak of 0.1 is -20 dB and gives 40 / 60 = 0.67, while 2.0 is
    // about +6 dB and is clamped to 1.
    return std::clamp((20.0f * std::log10(peak) + 60.0f) / 60.0f, 0.0f, 1.0f);
}

MeterClock& steady_meter_clock() {
    static SteadyMeterClock clock;
    return clock;
}

void level_meter_thread(StopReceiver stop, std::shared_ptr<LevelPeaks> peaks, LevelSink sink,
                        SharedFlag system_captured, MeterClock& clock) {
    for (;;) {
        const MeterClock::time_point now = clock.now();
        // Compared this way round because now + kLevelTick could itself overflow.
        if (now > MeterClock::time_point::max() - kLevelTick) {
            (void)clock.wait(stop, std::nullopt);  // the clock can go no further: only the stop is waited for
            return;
        }
        auto received = clock.wait(stop, now + kLevelTick);
        // A received stop and a dropped sender both end the thread; only a timeout goes on to a
        // reading.
        if (received || received.error() != RecvError::timeout) {
            return;
        }
        if (peaks->stopped.load()) {
            return;
        }
        const bool with_system = system_captured->load();
        // exchange() reads and clears in one step, so a peak raised in between is kept for the
        // next reading. The system peak is cleared even while it is not reported, so an old one
        // cannot show up once capture begins.
        const float mic_peak = peaks->mic.exchange(0.0f);
        const float system_peak = peaks->system.exchange(0.0f);
        LevelReading reading{peak_level(mic_peak), std::nullopt};
        if (with_system) {
            reading.system = peak_level(system_peak);
        }
        sink(reading);
    }
}

}  // namespace quorvale::audio
