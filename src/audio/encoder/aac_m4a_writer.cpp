#include "audio/encoder/aac_m4a_writer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "audio/encoder/aac_config.hpp"
#include "audio/encoder/m4a_format.hpp"
#include "audio/mp4/file_sink.hpp"

namespace quorvale::audio::encoder {
namespace {

using base::AppError;

std::unexpected<AppError> failure(std::string_view stage) {
    return base::fail(AppError::Kind::Encoder, std::string("AAC encoder failed: ") + std::string(stage));
}

}  // namespace

std::int16_t to_pcm16(float sample) {
    if (std::isnan(sample)) {
        return 0;
    }
    const float scaled = std::clamp(sample, -1.0F, 1.0F) * 32767.0F;
    // Halves away from zero; exact here, as |scaled| stays far below 2^23.
    return static_cast<std::int16_t>(scaled + (scaled < 0.0F ? -0.5F : 0.5F));
}

AacM4aWriter::AacM4aWriter(mp4::Mp4Writer mux, AacEncoder codec)
    : mux_(std::move(mux)), codec_(std::move(codec)) {
    pending_.reserve(2 * aac_frame_samples);
}

template <typename MakeSink>
base::Result<std::unique_ptr<AacM4aWriter>> AacM4aWriter::open_with(std::uint32_t sample_rate,
                                                                   MakeSink make_sink) {
    const auto index = sampling_frequency_index(sample_rate);
    if (!index) {
        return base::fail(AppError::Kind::Encoder, fmt::format("unsupported sample rate {}", sample_rate));
    }
    // The codec is set up before the file exists, so a codec failure leaves nothing behind.
    auto codec = AacEncoder::open(sample_rate);
    if (!codec) {
        return std::unexpected(codec.error());
    }
    auto sink = make_sink();
    if (!sink) {
        return std::unexpected(sink.error());
    }
    auto mux = mp4::Mp4Writer::start(std::move(*sink), m4a_file_type(), sample_rate);
    if (!mux) {
        return failure("mux start");
    }
    if (!mux->add_track(m4a_track_config(sample_rate, *index))) {
        return failure("mux track");
    }
    return std::unique_ptr<AacM4aWriter>(new AacM4aWriter(std::move(*mux), std::move(*codec)));
}

base::Result<std::unique_ptr<AacM4aWriter>> AacM4aWriter::open(const std::filesystem::path& path,
                                                              std::uint32_t sample_rate) {
    return open_with(sample_rate, [&path] { return mp4::BufferedFileSink::create(path); });
}

base::Result<std::unique_ptr<AacM4aWriter>> AacM4aWriter::open_on(std::unique_ptr<mp4::ByteSink> sink,
                                                                 std::uint32_t sample_rate) {
    return open_with(sample_rate,
                     [&sink]() -> base::Result<std::unique_ptr<mp4::ByteSink>> { return std::move(sink); });
}

base::Status AacM4aWriter::mux_unit(std::span<const std::uint8_t> unit) {
    if (unit.empty()) {
        return {};
    }
    mp4::Sample sample;
    sample.start_time = next_start_;
    sample.duration = static_cast<std::uint32_t>(aac_frame_samples);
    sample.composition_offset = 0;
    sample.sync = true;
    sample.bytes = unit;
    if (!mux_->write_sample(1, sample)) {
        return failure("mux sample");
    }
    next_start_ += aac_frame_samples;
    return {};
}

base::Status AacM4aWriter::encode_block(std::span<const std::int16_t> block) {
    ++blocks_;
    return codec_->encode(block, [this](std::span<const std::uint8_t> unit) { return mux_unit(unit); });
}

base::Status AacM4aWriter::push(std::span<const float> samples) {
    total_ += samples.size();
    if (failure_) {
        return std::unexpected(*failure_);
    }
    if (finished_) {
        return failure("encode");
    }
    // Drop what earlier calls consumed before appending, so pending stays short.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pending_head_));
    pending_head_ = 0;
    const std::size_t kept = pending_.size();
    pending_.resize(kept + samples.size());
    std::int16_t* out = pending_.data() + kept;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        out[i] = to_pcm16(samples[i]);
    }
    while (pending_.size() - pending_head_ >= aac_frame_samples) {
        auto encoded = encode_block(std::span(pending_).subspan(pending_head_, aac_frame_samples));
        pending_head_ += aac_frame_samples;
        if (!encoded) {
            failure_ = encoded.error();
            return encoded;
        }
    }
    return {};
}

base::Result<std::uint64_t> AacM4aWriter::finish() {
    if (finished_) {
        return failure("mux end");
    }
    finished_ = true;
    std::optional<AppError> first_failure;
    if (!failure_) {
        const auto note = [&first_failure](base::Status status) {
            if (!status && !first_failure) {
                first_failure = status.error();
            }
            return status.has_value();
        };
        bool going = true;
        if (pending_samples() > 0) {
            std::array<std::int16_t, aac_frame_samples> last{};
            std::copy(pending_.begin() + static_cast<std::ptrdiff_t>(pending_head_), pending_.end(),
                      last.begin());
            pending_.clear();
            pending_head_ = 0;
            going = note(encode_block(last));
        }
        const std::array<std::int16_t, aac_frame_samples> silence{};
        for (int i = 0; i < 2 && going; ++i) {
            going = note(encode_block(silence));
        }
        if (going) {
            note(codec_->drain([this](std::span<const std::uint8_t> unit) { return mux_unit(unit); }));
        }
    }
    // Whatever failed above, the access units already written are kept in a readable file where possible.
    const auto ended = mux_->finish();
    codec_.reset();
    mux_.reset();
    if (first_failure) {
        return std::unexpected(*first_failure);
    }
    if (!ended) {
        return failure("mux end");
    }
    return total_;
}

base::Result<std::unique_ptr<AudioEncoder>> aac_writer_open(const std::filesystem::path& path,
                                                           std::uint32_t sample_rate,
                                                           std::uint16_t /*channels*/) {
    auto writer = AacM4aWriter::open(path, sample_rate);
    if (!writer) {
        return std::unexpected(writer.error());
    }
    return std::unique_ptr<AudioEncoder>(std::move(*writer));
}

}  // namespace quorvale::audio::encoder
