#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "base/error.hpp"

namespace quorvale::audio::encoder {

// Samples per channel in one AAC-LC access unit.
inline constexpr std::size_t aac_frame_samples = 1024;
inline constexpr std::uint32_t aac_bit_rate = 64000;

// Receives one raw access unit; a failure stops the encoder's caller.
using AccessUnitSink = std::function<base::Status(std::span<const std::uint8_t>)>;

// AAC-LC mono encoder at a constant 64000 bit/s producing raw access units (no transport header, no SBR),
// over FFmpeg's native encoder. Its output starts with one access unit of priming.
class AacEncoder {
public:
    // Fails with "AAC encoder failed: setup".
    static base::Result<AacEncoder> open(std::uint32_t sample_rate);

    AacEncoder(AacEncoder&&) noexcept;
    AacEncoder& operator=(AacEncoder&&) noexcept;
    ~AacEncoder();

    // Encodes one block of at most 1024 samples and hands every access unit it yields to the sink.
    // Fails with "AAC encoder failed: encode", or with the sink's own error.
    base::Status encode(std::span<const std::int16_t> block, const AccessUnitSink& sink);
    // Ends the stream and hands the access units still held to the sink.
    // Fails with "AAC encoder failed: drain", or with the sink's own error.
    base::Status drain(const AccessUnitSink& sink);

private:
    struct Codec;
    explicit AacEncoder(std::unique_ptr<Codec> codec);
    base::Status receive_units(const AccessUnitSink& sink, std::string_view failure);

    std::unique_ptr<Codec> codec_;
};

// One decoded frame, planar 32-bit float, full scale ±1.0.
struct DecodedFrame {
    std::uint32_t sample_rate = 0;
    std::span<const float* const> channels;
    std::size_t samples = 0;  // per channel
};

using DecodedFrameSink = std::function<void(const DecodedFrame&)>;

// AAC decoder over FFmpeg's native decoder, configured from an audio-specific configuration. Every
// failure, including a frame the decoder had to conceal, is AudioInvalid "AAC decode failed".
class AacDecoder {
public:
    static base::Result<AacDecoder> open(std::span<const std::uint8_t> audio_specific_config);

    AacDecoder(AacDecoder&&) noexcept;
    AacDecoder& operator=(AacDecoder&&) noexcept;
    ~AacDecoder();

    // Decodes one access unit and hands the frames it yields to the sink.
    base::Status decode(std::span<const std::uint8_t> access_unit, const DecodedFrameSink& sink);

private:
    struct Codec;
    explicit AacDecoder(std::unique_ptr<Codec> codec);

    std::unique_ptr<Codec> codec_;
};

}  // namespace quorvale::audio::encoder
