/*
 * Generates test waves and measures how closely a processed copy follows its input. best_alignment
 * tries each lag through correlation_at and keeps the strongest, and that lag can then be given to
 * snr_db, which lines the signals up by it before summing the error. Both measurements walk the
 * same index range, so for equal lag and margin they describe the same samples.
 */
#include "support/signal.hpp"

#include <cmath>
#include <numbers>

namespace quorvale::testing {

std::vector<float> sine(double frequency, double amplitude, double rate, std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    }
    return samples;
}

std::vector<float> chirp(double from, double to, double amplitude, double rate, std::size_t count) {
    std::vector<float> samples(count);
    const double duration = static_cast<double>(count) / rate;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        // This is the integral of a frequency that rises linearly, hence the halved square term.
        // From 100 to 300 Hz over 1 s the frequency at t is 100 + 200 * t.
        const double phase = 2 * std::numbers::pi * (from * t + (to - from) * t * t / (2 * duration));
        samples[i] = static_cast<float>(amplitude * std::sin(phase));
    }
    return samples;
}

namespace {

double correlation_at(std::span<const float> input, std::span<const float> output, std::size_t lag,
                      std::size_t margin) {
    double cross = 0, in_energy = 0, out_energy = 0;
    // Adding margin to i, not subtracting it from the unsigned size, makes an oversized margin
    // give an empty loop.
    for (std::size_t i = margin; i + margin < input.size() && i + lag < output.size(); ++i) {
        const double a = input[i];
        const double b = output[i + lag];
        cross += a * b;
        in_energy += a * a;
        out_energy += b * b;
    }
    // Silence or an empty range would divide by zero.
    if (in_energy == 0 || out_energy == 0) {
        return 0;
    }
    return cross / std::sqrt(in_energy * out_energy);
}

}  // namespace

Alignment best_alignment(std::span<const float> input, std::span<const float> output, std::size_t max_lag,
                         std::size_t margin) {
    Alignment best;
    for (std::size_t lag = 0; lag <= max_lag; ++lag) {
        const double correlation = correlation_at(input, output, lag, margin);
        // The strict comparison keeps the smallest lag on a tie, and lag 0 when no correlation is
        // positive.
        if (correlation > best.correlation) {
            best = {lag, correlation};
        }
    }
    return best;
}

double snr_db(std::span<const float> input, std::span<const float> output, std::size_t lag,
              std::size_t margin) {
    double signal = 0, noise = 0;
    for (std::size_t i = margin; i + margin < input.size() && i + lag < output.size(); ++i) {
        const double error = static_cast<double>(output[i + lag]) - input[i];
        signal += static_cast<double>(input[i]) * input[i];
        noise += error * error;
    }
    return noise == 0 ? 1000.0 : 10 * std::log10(signal / noise);
}

}  // namespace quorvale::testing
