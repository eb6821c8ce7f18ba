/*
 * Drives an FFmpeg decoder for one track. open() prepares the codec context, and each next()
 * alternates between asking the decoder for a frame and feeding it a packet from the file, until a
 * frame comes out or the stream ends. Packets are read through the AudioFile's own format context,
 * so reading here moves the file's position on.
 */
#include "audio/import_decode/track_decoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "audio/encoder/av_owners.hpp"
#include "audio/import_decode/import_messages.hpp"

namespace quorvale::audio::import_decode {

// The FFmpeg state behind the header's forward declaration. The file is borrowed: the AudioFile
// must outlive the decoder and must not be moved meanwhile, since its address is kept.
struct TrackDecoder::Codec {
    AudioFile* file = nullptr;
    int stream_index = 0;
    CodecContextPtr context;
    PacketPtr packet;
    FramePtr frame;
    // Set once the end of the file has been signalled to the decoder, and not cleared again: no
    // packet may follow.
    bool draining = false;
};

// These members are defined here because destroying the unique_ptr needs the complete Codec.
TrackDecoder::TrackDecoder(std::unique_ptr<Codec> codec) : codec_(std::move(codec)) {}
TrackDecoder::TrackDecoder(TrackDecoder&&) noexcept = default;
TrackDecoder& TrackDecoder::operator=(TrackDecoder&&) noexcept = default;
TrackDecoder::~TrackDecoder() = default;

// The track must come from this same file, as its id directly indexes the format context's
// streams.
base::Result<TrackDecoder> TrackDecoder::open(AudioFile& file, const AudioTrack& track) {
    quiet_av_log();
    const AVStream* stream = file.format()->streams[track.id];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (decoder == nullptr) {
        return import_failed(cannot_decode_kind_message);
    }
    auto codec = std::make_unique<Codec>();
    codec->file = &file;
    codec->stream_index = static_cast<int>(track.id);
    codec->context.reset(avcodec_alloc_context3(decoder));
    codec->packet.reset(av_packet_alloc());
    codec->frame.reset(av_frame_alloc());
    if (!codec->context || !codec->packet || !codec->frame ||
        avcodec_parameters_to_context(codec->context.get(), stream->codecpar) < 0) {
        return import_failed(cannot_decode_kind_message);
    }
    // The codec parameters do not carry the time base, so the decoder is told separately what unit
    // the packets' timestamps are in.
    codec->context->pkt_timebase = stream->time_base;
    if (avcodec_open2(codec->context.get(), decoder, nullptr) < 0) {
        return import_failed(cannot_decode_kind_message);
    }
    return TrackDecoder(std::move(codec));
}

base::Result<const AVFrame*> TrackDecoder::next() {
    Codec& codec = *codec_;
    AVFrame* frame = codec.frame.get();
    AVPacket* packet = codec.packet.get();
    // Releases the buffer handed out by the previous call, so the caller must be done with it.
    av_frame_unref(frame);
    while (true) {
        // Whatever the decoder holds comes out before the next packet goes in.
        const int received = avcodec_receive_frame(codec.context.get(), frame);
        if (received == 0) {
            // Callers cast these values to unsigned and divide by the channel count. A frame of
            // zero samples passes and mixes to an empty buffer.
            if (frame->ch_layout.nb_channels < 1 || frame->sample_rate <= 0 || frame->nb_samples < 0) {
                return import_failed(not_decoded_message);
            }
            return frame;
        }
        if (received == AVERROR_EOF) {
            return nullptr;
        }
        if (received == AVERROR_INVALIDDATA) {
            continue;
        }
        // EAGAIN asks for another packet. While draining there is none to give, so it counts as a
        // failure.
        if (received != AVERROR(EAGAIN) || codec.draining) {
            return import_failed(not_decoded_message);
        }

        const int read = av_read_frame(codec.file->format(), packet);
        if (read < 0) {
            if (read != AVERROR_EOF && !codec.file->at_end_of_file()) {
                return import_failed(damaged_message);
            }
            // The end of the file, where it was meant to be or inside a cut-off packet: the decoder
            // hands out what it still holds.
            codec.draining = true;
            if (avcodec_send_packet(codec.context.get(), nullptr) < 0) {
                return import_failed(not_decoded_message);
            }
            continue;
        }
        if (packet->stream_index != codec.stream_index) {
            av_packet_unref(packet);
            continue;
        }
        // The decoder has just asked for input, so it accepts this packet. It keeps its own
        // reference, so ours is released whatever the result.
        const int sent = avcodec_send_packet(codec.context.get(), packet);
        av_packet_unref(packet);
        if (sent < 0 && sent != AVERROR_INVALIDDATA) {
            return import_failed(not_decoded_message);
        }
    }
}

}  // namespace quorvale::audio::import_decode
