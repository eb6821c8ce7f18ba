/*
 * Turns mono 16-bit samples into raw AAC-LC access units, and access units back into planar float
 * samples, through FFmpeg's send and receive calls. open() builds a codec context, one frame and
 * one packet, which later calls reuse. A call sends one block or unit, then takes results until
 * FFmpeg wants more input, passing each to the caller's sink. The sink runs inside that call on
 * memory the codec objects hold, so it must copy what it keeps. Encoding ends with drain(), which
 * releases what the codec held back.
 */
#include "audio/encoder/aac.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "audio/encoder/av_owners.hpp"
#include "audio/encoder/pcm16.hpp"

namespace quorvale::audio::encoder {
namespace {

using base::AppError;

// The stage completes the message, as in "AAC encoder failed: setup"; FFmpeg's own error code is
// not passed on.
std::unexpected<AppError> encoder_failure(std::string_view stage) {
    return base::fail(AppError::Kind::Encoder, std::string("AAC encoder failed: ") + std::string(stage));
}

std::unexpected<AppError> decode_failure() {
    return base::fail(AppError::Kind::AudioInvalid, "AAC decode failed");
}

}  // namespace

struct AacEncoder::Codec {
    CodecContextPtr context;
    FramePtr frame;
    PacketPtr packet;
};

AacEncoder::AacEncoder(std::unique_ptr<Codec> codec) : codec_(std::move(codec)) {}
// The moves and the destructor are defaulted here because unique_ptr needs the complete Codec to
// delete it. A moved-from encoder holds null, which encode() and drain() check.
AacEncoder::AacEncoder(AacEncoder&&) noexcept = default;
AacEncoder& AacEncoder::operator=(AacEncoder&&) noexcept = default;
AacEncoder::~AacEncoder() = default;

base::Result<AacEncoder> AacEncoder::open(std::uint32_t sample_rate) {
    quiet_av_log();
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (aac == nullptr) {
        return encoder_failure("setup");
    }
    auto codec = std::make_unique<Codec>();
    codec->context.reset(avcodec_alloc_context3(aac));
    codec->frame.reset(av_frame_alloc());
    codec->packet.reset(av_packet_alloc());
    if (!codec->context || !codec->frame || !codec->packet) {
        return encoder_failure("setup");
    }
    AVCodecContext& context = *codec->context;
    context.sample_rate = static_cast<int>(sample_rate);
    context.bit_rate = aac_bit_rate;
    // Planar float puts the single channel in data[0], where encode() writes it.
    context.sample_fmt = AV_SAMPLE_FMT_FLTP;
    context.profile = FF_PROFILE_AAC_LOW;
    context.thread_count = 1;
    av_channel_layout_default(&context.ch_layout, 1);
    // The fast coder measured both a better signal-to-noise ratio and about twice the speed of the
    // default one on speech at 64 kbit/s mono.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "aac_coder", "fast", 0);
    const int opened = avcodec_open2(&context, aac, &options);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed whether or
    // not opening worked.
    av_dict_free(&options);
    // The codec sets frame_size while opening. encode() counts on 1024 samples per frame, so any
    // other size is refused here.
    if (opened < 0 || context.frame_size != static_cast<int>(aac_frame_samples)) {
        return encoder_failure("setup");
    }
    AVFrame& frame = *codec->frame;
    frame.format = AV_SAMPLE_FMT_FLTP;
    frame.sample_rate = context.sample_rate;
    frame.nb_samples = static_cast<int>(aac_frame_samples);
    // The buffer is sized from the format, sample count and layout, so these must be set before it
    // is allocated.
    if (av_channel_layout_copy(&frame.ch_layout, &context.ch_layout) < 0 ||
        av_frame_get_buffer(&frame, 0) < 0) {
        return encoder_failure("setup");
    }
    return AacEncoder(std::move(codec));
}

base::Status AacEncoder::encode(std::span<const std::int16_t> block, const AccessUnitSink& sink) {
    // A block above 1024 samples would overrun the frame's buffer, and an empty one would become a
    // whole frame of silence.
    if (!codec_ || block.empty() || block.size() > aac_frame_samples) {
        return encoder_failure("encode");
    }
    AVFrame& frame = *codec_->frame;
    // The codec may still hold a reference to the last frame's buffer. FFmpeg then swaps in a new
    // buffer, so the sample pointer must be taken after this call.
    if (av_frame_make_writable(&frame) < 0) {
        return encoder_failure("encode");
    }
    frame.nb_samples = static_cast<int>(aac_frame_samples);
    auto* samples = reinterpret_cast<float*>(frame.data[0]);
    // The codec takes whole frames; a short block is padded with silence.
    from_pcm16_block(block, samples);
    // A block of 1000 samples gets 24 zeros; a full block gets none. This also clears samples left
    // from the block before.
    std::fill(samples + block.size(), samples + aac_frame_samples, 0.0F);
    if (avcodec_send_frame(codec_->context.get(), &frame) < 0) {
        return encoder_failure("encode");
    }
    return receive_units(sink, "encode");
}

base::Status AacEncoder::drain(const AccessUnitSink& sink) {
    if (!codec_) {
        return encoder_failure("drain");
    }
    // A null frame tells the codec that the stream has ended, and it takes no more frames
    // afterwards. AVERROR_EOF means it was told already, so a repeated drain is not an error.
    const int sent = avcodec_send_frame(codec_->context.get(), nullptr);
    if (sent < 0 && sent != AVERROR_EOF) {
        return encoder_failure("drain");
    }
    return receive_units(sink, "drain");
}

// After a block the loop normally ends with EAGAIN, after the end of the stream with EOF. Emptying
// the codec each time leaves it ready to accept the next frame.
base::Status AacEncoder::receive_units(const AccessUnitSink& sink, std::string_view failure) {
    AVPacket* packet = codec_->packet.get();
    while (true) {
        const int received = avcodec_receive_packet(codec_->context.get(), packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return {};
        }
        if (received < 0) {
            return encoder_failure(failure);
        }
        auto handed =
            sink(std::span<const std::uint8_t>(packet->data, static_cast<std::size_t>(packet->size)));
        // Released before the sink's result is looked at, so a failing sink leaves no data in the
        // packet. Units still in the codec are then not fetched by this call.
        av_packet_unref(packet);
        if (!handed) {
            return handed;
        }
    }
}

// The plane pointers are kept here so that their storage is reused from frame to frame.
struct AacDecoder::Codec {
    CodecContextPtr context;
    FramePtr frame;
    PacketPtr packet;
    std::vector<const float*> planes;
};

AacDecoder::AacDecoder(std::unique_ptr<Codec> codec) : codec_(std::move(codec)) {}
AacDecoder::AacDecoder(AacDecoder&&) noexcept = default;
AacDecoder& AacDecoder::operator=(AacDecoder&&) noexcept = default;
AacDecoder::~AacDecoder() = default;

base::Result<AacDecoder> AacDecoder::open(std::span<const std::uint8_t> audio_specific_config) {
    quiet_av_log();
    const AVCodec* aac = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (aac == nullptr || audio_specific_config.empty() || audio_specific_config.size() > 1024) {
        return decode_failure();
    }
    auto codec = std::make_unique<Codec>();
    codec->context.reset(avcodec_alloc_context3(aac));
    codec->frame.reset(av_frame_alloc());
    codec->packet.reset(av_packet_alloc());
    if (!codec->context || !codec->frame || !codec->packet) {
        return decode_failure();
    }
    AVCodecContext& context = *codec->context;
    const auto size = static_cast<int>(audio_specific_config.size());
    // The context frees this buffer itself, so it must come from FFmpeg's allocator. The zeroed
    // padding lets the codec read past the end; extradata_size leaves the padding out.
    context.extradata =
        static_cast<std::uint8_t*>(av_mallocz(audio_specific_config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (context.extradata == nullptr) {
        return decode_failure();
    }
    std::memcpy(context.extradata, audio_specific_config.data(), audio_specific_config.size());
    context.extradata_size = size;
    context.thread_count = 1;
    // Report damaged frames instead of concealing them.
    context.err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER;
    if (avcodec_open2(&context, aac, nullptr) < 0) {
        return decode_failure();
    }
    return AacDecoder(std::move(codec));
}

base::Status AacDecoder::decode(std::span<const std::uint8_t> access_unit, const DecodedFrameSink& sink) {
    // The upper limit keeps the size within int with room for the padding FFmpeg adds.
    if (!codec_ || access_unit.empty() || access_unit.size() > static_cast<std::size_t>(INT32_MAX / 2)) {
        return decode_failure();
    }
    AVPacket* packet = codec_->packet.get();
    av_packet_unref(packet);
    // The codec reads past the end of its input in whole words, so it gets a padded copy.
    if (av_new_packet(packet, static_cast<int>(access_unit.size())) < 0) {
        return decode_failure();
    }
    std::memcpy(packet->data, access_unit.data(), access_unit.size());
    const int sent = avcodec_send_packet(codec_->context.get(), packet);
    // The codec keeps its own reference to what it accepted, so the packet can be emptied on
    // success and failure alike.
    av_packet_unref(packet);
    if (sent < 0) {
        return decode_failure();
    }
    AVFrame* frame = codec_->frame.get();
    while (true) {
        const int received = avcodec_receive_frame(codec_->context.get(), frame);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return {};
        }
        // A frame can be received successfully and still be marked as damaged, so the flags are
        // checked too. The format check guards the cast to float below.
        if (received < 0 || frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 ||
            frame->format != AV_SAMPLE_FMT_FLTP || frame->ch_layout.nb_channels < 1 ||
            frame->nb_samples < 0 || frame->sample_rate <= 0) {
            av_frame_unref(frame);
            return decode_failure();
        }
        auto& planes = codec_->planes;
        planes.clear();
        // extended_data reaches every channel, while the frame's data array stops at eight.
        for (int channel = 0; channel < frame->ch_layout.nb_channels; ++channel) {
            planes.push_back(reinterpret_cast<const float*>(frame->extended_data[channel]));
        }
        sink(DecodedFrame{static_cast<std::uint32_t>(frame->sample_rate), planes,
                          static_cast<std::size_t>(frame->nb_samples)});
        av_frame_unref(frame);
    }
}

}  // namespace quorvale::audio::encoder
