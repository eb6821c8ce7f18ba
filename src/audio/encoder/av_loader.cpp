// The FFmpeg functions the program calls, each opening its library on its first call. Linked at start,
// FFmpeg's libraries and the sixty codec libraries they bring cost every start-up some tens of
// milliseconds of symbol lookups and about 14 MiB of memory, though only a recording, an import or a
// transcription uses them. The libraries are dependencies of the package: one that cannot be opened is a
// broken installation, reported before the program stops.

#include "base/opened_library.hpp"

// Kept out of the program's exported symbols, which GLib's modules ask for: FFmpeg's own libraries must bind
// to each other, not to these.
#pragma GCC visibility push(hidden)

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

namespace {

// Names the library for the forwarding calls below. The major version comes from the headers used
// in the build, so a major version of 60 gives "libavutil.so.60", and the library opened matches
// the struct layouts compiled in.
struct Avutil {
    static constexpr const char* soname = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
    static constexpr const char* description = "FFmpeg";
};
// Each library has its own major version, so the three names cannot share one number.
struct Avcodec {
    static constexpr const char* soname = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
    static constexpr const char* description = "FFmpeg";
};
struct Avformat {
    static constexpr const char* soname = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
    static constexpr const char* description = "FFmpeg";
};

}  // namespace

extern "C" {

// libavutil
int av_channel_layout_copy(AVChannelLayout* dst, const AVChannelLayout* src) {
    // The result must reach the caller, which takes a negative value as failure.
    return QUORVALE_CALL_OPENED(Avutil, av_channel_layout_copy, dst, src);
}
void av_channel_layout_default(AVChannelLayout* layout, int channels) {
    QUORVALE_CALL_OPENED(Avutil, av_channel_layout_default, layout, channels);
}
void av_dict_free(AVDictionary** dictionary) {
    QUORVALE_CALL_OPENED(Avutil, av_dict_free, dictionary);
}
int av_dict_set(AVDictionary** dictionary, const char* key, const char* value, int flags) {
    // FFmpeg creates the dictionary when the caller's pointer is null, so the address of that
    // pointer is passed on.
    return QUORVALE_CALL_OPENED(Avutil, av_dict_set, dictionary, key, value, flags);
}
AVFrame* av_frame_alloc(void) {
    // The new frame has no sample buffers; av_frame_get_buffer adds them once the frame is
    // described.
    return QUORVALE_CALL_OPENED(Avutil, av_frame_alloc);
}
void av_frame_free(AVFrame** frame) {
    QUORVALE_CALL_OPENED(Avutil, av_frame_free, frame);
}
int av_frame_get_buffer(AVFrame* frame, int align) {
    return QUORVALE_CALL_OPENED(Avutil, av_frame_get_buffer, frame, align);
}
int av_frame_make_writable(AVFrame* frame) {
    // This may replace the frame's buffers, so data pointers read earlier no longer hold.
    return QUORVALE_CALL_OPENED(Avutil, av_frame_make_writable, frame);
}
void av_frame_unref(AVFrame* frame) {
    // Drops the sample buffers but keeps the frame itself, which the decoder then reuses.
    QUORVALE_CALL_OPENED(Avutil, av_frame_unref, frame);
}
void av_free(void* pointer) {
    // For memory from av_malloc, av_mallocz or av_strdup, which must not be mixed with the C
    // library's free().
    QUORVALE_CALL_OPENED(Avutil, av_free, pointer);
}
void av_freep(void* pointer) {
    // Despite its type, the argument is the address of a pointer, which is set to null after the
    // memory is freed. Passing the pointer itself would compile as well.
    QUORVALE_CALL_OPENED(Avutil, av_freep, pointer);
}
void av_log_set_level(int level) {
    // The level is one setting in libavutil, which the codec and format libraries log through too.
    QUORVALE_CALL_OPENED(Avutil, av_log_set_level, level);
}
void* av_malloc(size_t size) {
    return QUORVALE_CALL_OPENED(Avutil, av_malloc, size);
}
void* av_mallocz(size_t size) {
    // Unlike av_malloc this clears the memory; the decoder's setup relies on it for zeroed padding
    // after its configuration.
    return QUORVALE_CALL_OPENED(Avutil, av_mallocz, size);
}
int64_t av_rescale_q(int64_t a, AVRational bq, AVRational cq) {
    // Converts a count from time base bq to cq, rounding to the nearest: 1024 in units of 1/48000
    // s becomes 21 in units of 1/1000 s.
    return QUORVALE_CALL_OPENED(Avutil, av_rescale_q, a, bq, cq);
}
char* av_strdup(const char* text) {
    return QUORVALE_CALL_OPENED(Avutil, av_strdup, text);
}
int av_sample_fmt_is_planar(enum AVSampleFormat sample_format) {
    // Nonzero means one plane per channel, as with AV_SAMPLE_FMT_FLTP; interleaved formats give 0.
    return QUORVALE_CALL_OPENED(Avutil, av_sample_fmt_is_planar, sample_format);
}

// libavcodec
int av_new_packet(AVPacket* packet, int size) {
    return QUORVALE_CALL_OPENED(Avcodec, av_new_packet, packet, size);
}
AVPacket* av_packet_alloc(void) {
    // Packets belong to libavcodec, while frames come from libavutil, hence the different library
    // here.
    return QUORVALE_CALL_OPENED(Avcodec, av_packet_alloc);
}
void av_packet_free(AVPacket** packet) {
    QUORVALE_CALL_OPENED(Avcodec, av_packet_free, packet);
}
void av_packet_unref(AVPacket* packet) {
    QUORVALE_CALL_OPENED(Avcodec, av_packet_unref, packet);
}
AVCodecContext* avcodec_alloc_context3(const AVCodec* coder) {
    return QUORVALE_CALL_OPENED(Avcodec, avcodec_alloc_context3, coder);
}
const AVCodec* avcodec_find_decoder(enum AVCodecID id) {
    // Null means the opened library has no such decoder, and callers must check for it.
    return QUORVALE_CALL_OPENED(Avcodec, avcodec_find_decoder, id);
}
const AVCodec* avcodec_find_encoder(enum AVCodecID id) {
    return QUORVALE_CALL_OPENED(Avcodec, avcodec_find_encoder, id);
}
void avcodec_free_context(AVCodecContext** context) {
    // Also frees the context's extradata, and sets the caller's pointer to null.
    QUORVALE_CALL_OPENED(Avcodec, avcodec_free_context, context);
}
int avcodec_open2(AVCodecContext* context, const AVCodec* coder, AVDictionary** options) {
    return QUORVALE_CALL_OPENED(Avcodec, avcodec_open2, context, coder, options);
}
int avcodec_parameters_to_context(AVCodecContext* context, const AVCodecParameters* parameters) {
    return QUORVALE_CALL_OPENED(Avcodec, avcodec_parameters_to_context, context, parameters);
}
int avcodec_receive_frame(AVCodecContext* context, AVFrame* frame) {
    // AVERROR(EAGAIN) and AVERROR_EOF are ordinary answers that end the callers' loops, so the
    // code is returned unchanged.
    return QUORVALE_CALL_OPENED(Avcodec, avcodec_receive_frame, context, frame);
}
int avcodec_receive_packet(AVCodecContext* context, AVPacket* packet) {
    return QUORVALE_CALL_OPENED(Avcodec, avcodec_receive_packet, context, packet);
}
int avcodec_send_frame(AVCodecContext* context, const AVFrame* frame) {
    // A null frame is a valid argument that starts draining, so it is passed on like any other.
    return QUORVALE_CALL_OPENED(Avcodec, avcodec_send_frame, context, frame);
}
int avcodec_send_packet(AVCodecContext* context, const AVPacket* packet) {
    return QUORVALE_CALL_OPENED(Avcodec, avcodec_send_packet, context, packet);
}

// libavformat
int av_read_frame(AVFormatContext* context, AVPacket* packet) {
    // The packet filled here holds a reference that the caller must release with av_packet_unref.
    return QUORVALE_CALL_OPENED(Avformat, av_read_frame, context, packet);
}
AVFormatContext* avformat_alloc_context(void) {
    return QUORVALE_CALL_OPENED(Avformat, avformat_alloc_context);
}
void avformat_close_input(AVFormatContext** context) {
    QUORVALE_CALL_OPENED(Avformat, avformat_close_input, context);
}
int avformat_find_stream_info(AVFormatContext* context, AVDictionary** options) {
    return QUORVALE_CALL_OPENED(Avformat, avformat_find_stream_info, context, options);
}
int avformat_open_input(AVFormatContext** context, const char* url, const AVInputFormat* input,
                        AVDictionary** options) {
    // On failure FFmpeg frees a context the caller supplied and sets its pointer to null.
    return QUORVALE_CALL_OPENED(Avformat, avformat_open_input, context, url, input, options);
}
AVIOContext* avio_alloc_context(unsigned char* buffer, int buffer_size, int write_flag, void* opaque,
                                int (*read_packet)(void* opaque, uint8_t* buf, int buf_size),
                                int (*write_packet)(void* opaque, uint8_t* buf, int buf_size),
                                int64_t (*seek)(void* opaque, int64_t offset, int whence)) {
    // The buffer must come from av_malloc, since FFmpeg may free it and put another in its place.
    return QUORVALE_CALL_OPENED(Avformat, avio_alloc_context, buffer, buffer_size, write_flag, opaque,
                                read_packet, write_packet, seek);
}
void avio_context_free(AVIOContext** context) {
    // Frees the context but not its buffer, which the caller must free first through the context's
    // current buffer pointer.
    QUORVALE_CALL_OPENED(Avformat, avio_context_free, context);
}

}  // extern "C"

#pragma GCC visibility pop
