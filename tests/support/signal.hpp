#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace quorvale::testing {

// A sine of the given frequency and amplitude, `count` samples at `rate`.
std::vector<float> sine(double frequency, double amplitude, double rate, std::size_t count);

// A sweep from `from` to `to` Hz over the `count` samples: it matches itself at one lag only.
std::vector<float> chirp(double from, double to, double amplitude, double rate, std::size_t count);

// The lag (output behind input, 0..max_lag) at which `output` matches `input` best, with the normalised
// correlation there; compared over the input without its first and last `margin` samples.
struct Alignment {
    std::size_t lag = 0;
    double correlation = 0;
};
Alignment best_alignment(std::span<const float> input, std::span<const float> output, std::size_t max_lag,
                         std::size_t margin);

// Signal-to-noise ratio in dB of `output` (shifted by `lag`) against `input`, over the same range.
double snr_db(std::span<const float> input, std::span<const float> output, std::size_t lag,
              std::size_t margin);

}  // namespace quorvale::testing
