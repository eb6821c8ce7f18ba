/*
 * Chooses the format to capture in from the ranges a device offers, and turns captured data into
 * mono floats. choose_input_config() drops ranges that sample_kind_of() can't map, settles one
 * rate across the rest and only then picks a range holding that rate. to_mono_buffer() converts
 * through the sample_to_float() overloads and averages the channels as it goes, while
 * downmix_to_mono() averages floats in place.
 */
#include "audio/sample_format.hpp"

#include <algorithm>
#include <limits>

namespace quorvale::audio {
namespace {

using platform::DeviceSampleFormat;
using platform::InputConfigRange;

constexpr std::uint32_t kLowestRate = 8000;
constexpr std::uint32_t kHighestChosenRate = 96000;

bool contains(const InputConfigRange& range, std::uint32_t rate) {
    return range.min_rate <= rate && rate <= range.max_rate;
}

struct Candidate {
    InputConfigRange range;
    SampleKind kind;
};

}  // namespace

std::optional<SampleKind> sample_kind_of(DeviceSampleFormat format) {
    switch (format) {
        case DeviceSampleFormat::f32:
            return SampleKind::f32;
        case DeviceSampleFormat::i16:
            return SampleKind::i16;
        case DeviceSampleFormat::u16:
            return SampleKind::u16;
        default:
            return std::nullopt;
    }
}

DeviceSampleFormat device_format_of(SampleKind kind) {
    switch (kind) {
        case SampleKind::f32:
            return DeviceSampleFormat::f32;
        case SampleKind::i16:
            return DeviceSampleFormat::i16;
        case SampleKind::u16:
            return DeviceSampleFormat::u16;
    }
    // Reached only by a value outside the enumerators; the switch has no default, so the compiler
    // can warn about a kind left out.
    return DeviceSampleFormat::f32;
}

base::Result<StreamFormat> choose_input_config(std::span<const InputConfigRange> ranges) {
    std::vector<Candidate> kept;
    for (const InputConfigRange& range : ranges) {
        std::optional<SampleKind> kind = sample_kind_of(range.format);
        // Keeps a range that overlaps 8000 to 96000 at all: 96000 to 192000 stays, 176400 to
        // 192000 goes. Reversed bounds are dropped too.
        if (!kind || range.max_rate < kLowestRate || range.min_rate > kHighestChosenRate ||
            range.min_rate > range.max_rate) {
            continue;
        }
        kept.push_back({range, *kind});
    }
    if (kept.empty()) {
        return base::fail(base::AppError::Kind::MicUnavailable, "no usable input configuration");
    }

    auto any_contains = [&kept](std::uint32_t rate) {
        return std::ranges::any_of(kept, [rate](const Candidate& c) { return contains(c.range, rate); });
    };
    // The rate is settled before the sample kind, so a range with 48000 wins over one of a
    // preferred kind without it.
    std::uint32_t rate = 0;
    if (any_contains(48000)) {
        rate = 48000;
    } else if (any_contains(44100)) {
        rate = 44100;
    } else {
        // Takes the highest rate on offer, capped at 96000: tops of 16000 and 32000 give 32000.
        for (const Candidate& c : kept) {
            rate = std::max(rate, std::min(c.range.max_rate, kHighestChosenRate));
        }
        rate = std::max(rate, kLowestRate);
    }

    const Candidate* best = nullptr;
    for (const Candidate& c : kept) {
        if (!contains(c.range, rate)) {
            continue;
        }
        // The order of SampleKind's enumerators is the order of preference, so reordering them
        // changes the choice. Fewer channels break a tie, and on a full tie the earlier range
        // stays.
        if (best == nullptr || c.kind < best->kind ||
            (c.kind == best->kind && c.range.channels < best->range.channels)) {
            best = &c;
        }
    }
    if (best == nullptr) {
        return base::fail(base::AppError::Kind::MicUnavailable, "no usable input configuration");
    }
    return StreamFormat{rate, best->range.channels, best->kind};
}

float sample_to_float(float sample) {
    return sample;
}

// Scales by 1/32768, exact in float: -32768 becomes -1.0 and 32767 stays just below 1.0.
float sample_to_float(std::int16_t sample) {
    return static_cast<float>(sample) * 0x1p-15f;
}

// Unsigned samples have their middle at 32768, which becomes 0.0; 0 becomes -1.0.
float sample_to_float(std::uint16_t sample) {
    return (static_cast<float>(sample) - 32768.0f) * 0x1p-15f;
}

void downmix_to_mono(SampleBuffer& samples, std::uint16_t channels) {
    if (channels <= 1) {
        return;
    }
    const std::size_t n = samples.size();
    std::size_t out = 0;
    // Writing in place works because `out` doesn't pass `start`, so no unread sample is
    // overwritten. An incomplete last group is divided by the samples it has: five samples in
    // stereo give three means, the last being the fifth sample itself.
    for (std::size_t start = 0; start < n; start += channels) {
        const std::size_t end = std::min(n, start + channels);
        float sum = 0.0f;
        for (std::size_t i = start; i < end; ++i) {
            sum += samples[i];
        }
        samples[out++] = sum / static_cast<float>(end - start);
    }
    samples.resize(out);
}

SampleBuffer to_mono_buffer(const platform::SampleData& data, std::uint16_t channels) {
    // Converted and averaged in one pass into a buffer of the mono length: the same sums in the same order
    // as downmix_to_mono over the converted samples, without a buffer of every channel first.
    return std::visit(
        [channels](auto span) {
            const std::size_t n = span.size();
            // A channel count of 0 is treated as mono, which also keeps it out of the division
            // below.
            const std::size_t group = std::max<std::size_t>(channels, 1);
            // Rounds up to make room for an incomplete last group: 5 samples in pairs need (5 + 1)
            // / 2 = 3.
            SampleBuffer mono((n + group - 1) / group);
            if (group == 1) {
                for (std::size_t i = 0; i < n; ++i) {
                    mono[i] = sample_to_float(span[i]);
                }
                return mono;
            }
            if (group == 2) {
                // Stereo, the common case, with the group's size known: a loop the compiler turns into
                // vector code, the same sums and quotients as below.
                const std::size_t pairs = n / 2;
                for (std::size_t i = 0; i < pairs; ++i) {
                    // The leading 0.0f matches the general loop's starting sum: without it, two
                    // samples of -0.0 would give -0.0 instead of 0.0.
                    mono[i] = (0.0f + sample_to_float(span[2 * i]) + sample_to_float(span[2 * i + 1])) / 2.0f;
                }
                if (n % 2 != 0) {
                    // The leftover sample is a group of one, so its mean needs no division.
                    mono[pairs] = 0.0f + sample_to_float(span[n - 1]);
                }
                return mono;
            }
            std::size_t out = 0;
            for (std::size_t start = 0; start < n; start += group) {
                const std::size_t end = std::min(n, start + group);
                float sum = 0.0f;
                for (std::size_t i = start; i < end; ++i) {
                    sum += sample_to_float(span[i]);
                }
                mono[out++] = sum / static_cast<float>(end - start);
            }
            return mono;
        },
        data);
}

}  // namespace quorvale::audio
