#include "audio/resampler.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvale::audio {
namespace {

bool rate_in_range(std::uint32_t rate) {
    return rate >= kMinSampleRate && rate <= kMaxSampleRate;
}

}  // namespace

base::Result<Resampler> resampler_new(std::uint32_t from_rate, std::uint32_t to_rate) {
    for (std::uint32_t rate : {from_rate, to_rate}) {
        if (!rate_in_range(rate)) {
            return base::fail(base::AppError::Kind::AudioInvalid,
                              fmt::format("sample rate {} is out of range", rate));
        }
    }
    return Resampler(from_rate, to_rate);
}

Resampler::Resampler(std::uint32_t from_rate, std::uint32_t to_rate)
    : from_(from_rate),
      to_(to_rate),
      ratio_(static_cast<double>(from_rate) / static_cast<double>(to_rate)),
      taps_(ratio_ > 1.0 ? static_cast<std::uint64_t>(std::ceil(ratio_)) : 1),
      factor_(from_rate > to_rate && from_rate % to_rate == 0 ? from_rate / to_rate : 0),
      history_(factor_ == 0 ? taps_ - 1 : 0, 0.0f),
      pending_(factor_ == 0 ? 0 : factor_ - 1, 0.0f) {}

float Resampler::interpolate_at(std::size_t i) const {
    const float a = pending_[i];
    const float b = pending_[i + 1];
    const auto t = static_cast<float>(position_ - static_cast<double>(i));
    return (b - a) * t + a;
}

namespace {

#if defined(__SSE2__)
// Four means of three from x[0..11]: the samples taken apart by their place in the window, widened to
// double and summed in the scalar loop's order, so that each mean is bit for bit the scalar one.
inline void four_means_of_three(const float* x, float* into) {
    const __m128 a = _mm_loadu_ps(x);      // x0 x1 x2 x3
    const __m128 b = _mm_loadu_ps(x + 4);  // x4 x5 x6 x7
    const __m128 c = _mm_loadu_ps(x + 8);  // x8 x9 x10 x11
    // x0 x3 x6 x9, x1 x4 x7 x10, x2 x5 x8 x11.
    const __m128 bc69 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2));           // x6 x6 x9 x9
    const __m128 first = _mm_shuffle_ps(a, bc69, _MM_SHUFFLE(2, 0, 3, 0));       // x0 x3 x6 x9
    const __m128 ab14 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1));           // x1 x1 x4 x4
    const __m128 bc710 = _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3));          // x7 x7 x10 x10
    const __m128 second = _mm_shuffle_ps(ab14, bc710, _MM_SHUFFLE(2, 0, 2, 0));  // x1 x4 x7 x10
    const __m128 ab25 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2));           // x2 x2 x5 x5
    const __m128 c811 = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0));           // x8 x8 x11 x11
    const __m128 third = _mm_shuffle_ps(ab25, c811, _MM_SHUFFLE(2, 0, 2, 0));    // x2 x5 x8 x11
    const __m128d divisor = _mm_set1_pd(3.0);
    const auto means = [&](__m128d p, __m128d q, __m128d r) {
        return _mm_cvtpd_ps(_mm_div_pd(_mm_add_pd(_mm_add_pd(p, q), r), divisor));
    };
    const __m128 low = means(_mm_cvtps_pd(first), _mm_cvtps_pd(second), _mm_cvtps_pd(third));
    const __m128 high =
        means(_mm_cvtps_pd(_mm_movehl_ps(first, first)), _mm_cvtps_pd(_mm_movehl_ps(second, second)),
              _mm_cvtps_pd(_mm_movehl_ps(third, third)));
    _mm_storeu_ps(into, _mm_movelh_ps(low, high));
}
#endif

// The mean of each run of `factor` inputs from `from`, `count` of them, in double as the moving average
// sums them.
void window_means(const float* from, std::size_t count, std::size_t factor, float* into) {
    if (factor == 3) {
        std::size_t k = 0;
#if defined(__SSE2__)
        for (; k + 4 <= count; k += 4) {
            four_means_of_three(from + 3 * k, into + k);
        }
#endif
        for (; k < count; ++k) {
            const float* x = from + 3 * k;
            into[k] = static_cast<float>(
                (static_cast<double>(x[0]) + static_cast<double>(x[1]) + static_cast<double>(x[2])) / 3.0);
        }
        return;
    }
    const double taps = static_cast<double>(factor);
    for (std::size_t k = 0; k < count; ++k) {
        const float* x = from + factor * k;
        double sum = 0.0;
        for (std::size_t t = 0; t < factor; ++t) {
            sum += static_cast<double>(x[t]);
        }
        into[k] = static_cast<float>(sum / taps);
    }
}

}  // namespace

void Resampler::decimate(std::span<const float> input, std::vector<float>& output) {
    inputs_ += input.size();
    // As with interpolation, the output at input k * factor waits for input k * factor + 1.
    const std::uint64_t ready = inputs_ < 2 ? 0 : (inputs_ - 2) / factor_ + 1;
    if (ready <= outputs_) {
        pending_.insert(pending_.end(), input.begin(), input.end());
        return;
    }
    // The windows run over pending_ and then the input. Those that begin in pending_ are completed there
    // from the input's head; the rest are read from the input where it lies, and only its tail is kept.
    const std::size_t factor = factor_;
    std::size_t count = static_cast<std::size_t>(ready - outputs_);
    const std::size_t start = output.size();
    output.resize(start + count);
    float* into = output.data() + start;
    outputs_ = ready;
    const std::size_t held = pending_.size();
    if (count * factor <= held) {
        window_means(pending_.data(), count, factor, into);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count * factor));
        pending_.insert(pending_.end(), input.begin(), input.end());
        return;
    }
    std::size_t next = 0;
    if (held != 0) {
        const std::size_t head = (held + factor - 1) / factor;
        next = head * factor - held;
        pending_.insert(pending_.end(), input.begin(), input.begin() + static_cast<std::ptrdiff_t>(next));
        window_means(pending_.data(), head, factor, into);
        into += head;
        count -= head;
    }
    window_means(input.data() + next, count, factor, into);
    pending_.assign(input.begin() + static_cast<std::ptrdiff_t>(next + count * factor), input.end());
}

void Resampler::flush_decimated(std::vector<float>& output) {
    const std::uint64_t target = (2 * inputs_ + factor_) / (2 * factor_);
    while (outputs_ < target && pending_.size() >= factor_) {
        const std::size_t start = output.size();
        output.resize(start + 1);
        window_means(pending_.data(), 1, factor_, output.data() + start);
        ++outputs_;
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(factor_));
    }
}

void Resampler::process(std::span<const float> input, std::vector<float>& output) {
    if (from_ == to_) {
        output.insert(output.end(), input.begin(), input.end());
        return;
    }
    if (factor_ != 0) {
        decimate(input, output);
        return;
    }
    inputs_ += input.size();

    const std::size_t first_new = pending_.size();
    pending_.resize(first_new + input.size());
    float* filtered = pending_.data() + first_new;
    if (taps_ == 1) {
        std::copy(input.begin(), input.end(), filtered);
    } else {
        // The same sums in the same order as a queue of the window would make, without its bookkeeping.
        const double taps = static_cast<double>(taps_);
        const std::size_t window = history_.size();
        std::size_t oldest = history_next_;
        double sum = sum_;
        for (const float x : input) {
            const float leaving = history_[oldest];
            history_[oldest] = x;
            oldest = oldest + 1 == window ? 0 : oldest + 1;
            sum += static_cast<double>(x);
            *filtered++ = static_cast<float>(sum / taps);
            sum -= static_cast<double>(leaving);
        }
        history_next_ = oldest;
        sum_ = sum;
    }

    // The position never goes below 0, so truncating it is its floor. Room for the outputs, at most the
    // inputs' span over the ratio, is made once, growing the buffer as appending would.
    const std::size_t available = pending_.size();
    const std::size_t room =
        output.size() + static_cast<std::size_t>(static_cast<double>(available) / ratio_) + 2;
    if (output.capacity() < room) {
        output.reserve(std::max(room, 2 * output.capacity()));
    }
    std::size_t at = static_cast<std::size_t>(position_);
    while (at + 1 < available) {
        output.push_back(interpolate_at(at));
        ++outputs_;
        position_ += ratio_;
        at = static_cast<std::size_t>(position_);
    }

    const std::size_t consumed = std::min(available, at);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(consumed));
    position_ -= static_cast<double>(consumed);
}

void Resampler::flush(std::vector<float>& output) {
    if (from_ == to_) {
        return;
    }
    if (factor_ != 0) {
        flush_decimated(output);
        return;
    }
    const double target =
        std::round(static_cast<double>(to_) * static_cast<double>(inputs_) / static_cast<double>(from_));
    while (static_cast<double>(outputs_) < target && !pending_.empty()) {
        const double floor_position = std::floor(position_);
        const std::size_t i = floor_position < 0.0 ? 0 : static_cast<std::size_t>(floor_position);
        const float a = i < pending_.size() ? pending_[i] : pending_.back();
        const float b = i + 1 < pending_.size() ? pending_[i + 1] : a;
        const auto t = static_cast<float>(position_ - static_cast<double>(i));
        output.push_back((b - a) * t + a);
        ++outputs_;
        position_ += ratio_;
    }
}

}  // namespace quorvale::audio
