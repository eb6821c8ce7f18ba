#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"

namespace quorvale::audio {

inline constexpr std::uint32_t kMinSampleRate = 8000;
inline constexpr std::uint32_t kMaxSampleRate = 192000;

// Mono sample-rate conversion, one buffer at a time: a moving-average low-pass when the rate goes down,
// then linear interpolation. An output sample is made only once both of its neighbours have arrived, so
// the output does not depend on how the input is split into buffers. Going down by a whole factor, every
// output falls on an input and is the mean of the factor's inputs ending there: only those means are
// computed, each from its own inputs.
class Resampler {
public:
    std::uint32_t from_rate() const { return from_; }
    std::uint32_t to_rate() const { return to_; }

    // Appends the samples the input makes available.
    void process(std::span<const float> input, std::vector<float>& output);
    // Appends the rest of the stream; call once, after the last process.
    void flush(std::vector<float>& output);

private:
    friend base::Result<Resampler> resampler_new(std::uint32_t from_rate, std::uint32_t to_rate);

    Resampler(std::uint32_t from_rate, std::uint32_t to_rate);

    float interpolate_at(std::size_t i) const;
    void decimate(std::span<const float> input, std::vector<float>& output);
    void flush_decimated(std::vector<float>& output);

    std::uint32_t from_;
    std::uint32_t to_;
    double ratio_;
    std::uint64_t taps_;
    // The whole factor the rate goes down by, or 0. Decimating, pending_ holds the raw inputs from the
    // first of the next output's window on (zeros before the stream).
    std::uint64_t factor_;
    // The last taps - 1 inputs of the moving average, oldest at history_next_.
    std::vector<float> history_;
    std::size_t history_next_ = 0;
    double sum_ = 0.0;
    std::vector<float> pending_;
    double position_ = 0.0;
    std::uint64_t inputs_ = 0;
    std::uint64_t outputs_ = 0;
};

// Fails with AudioInvalid "sample rate {} is out of range" for a rate outside 8000 to 192000 Hz, naming
// the from rate first.
base::Result<Resampler> resampler_new(std::uint32_t from_rate, std::uint32_t to_rate);

}  // namespace quorvale::audio
