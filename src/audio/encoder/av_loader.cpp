// The FFmpeg functions the program calls, each opening its library on its first call. Linked at start,
// FFmpeg's libraries and the sixty codec libraries they bring cost every start-up some tens of
// milliseconds of symbol lookups and about 14 MiB of memory, though only a recording, an import or a
// transcription uses them. The libraries are dependencies of the package: one that cannot be opened is a
// broken installation, reported before the program stops.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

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
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

namespace {

enum class AvLibrary { util, codec, format };

std::string soname(AvLibrary library) {
    switch (library) {
        case AvLibrary::util:
            return "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR);
        case AvLibrary::codec:
            return "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR);
        case AvLibrary::format:
            return "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR);
    }
    return {};
}

[[noreturn]] void cannot_load(const std::string& what) {
    std::fprintf(stderr, "Quorvale cannot load FFmpeg (%s); reinstall the program's package.\n",
                 what.c_str());
    std::abort();
}

void* open_library(AvLibrary library) {
    const std::string name = soname(library);
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        cannot_load(reason != nullptr ? reason : name);
    }
    return handle;
}

// Each library stays open until the process ends.
void* library_handle(AvLibrary library) {
    static void* const util = open_library(AvLibrary::util);
    switch (library) {
        case AvLibrary::util:
            return util;
        case AvLibrary::codec: {
            static void* const codec = open_library(AvLibrary::codec);
            return codec;
        }
        case AvLibrary::format: {
            static void* const format = open_library(AvLibrary::format);
            return format;
        }
    }
    return util;
}

// The library's own function of the declared type, looked up once per function.
template <auto Declared, typename... Arguments>
decltype(auto) call(AvLibrary library, const char* name, Arguments&&... arguments) {
    static const auto function = [library, name] {
        void* symbol = ::dlsym(library_handle(library), name);
        if (symbol == nullptr) {
            cannot_load(soname(library) + " has no " + name);
        }
        return reinterpret_cast<decltype(Declared)>(symbol);
    }();
    return function(std::forward<Arguments>(arguments)...);
}

constexpr AvLibrary util = AvLibrary::util;
constexpr AvLibrary codec = AvLibrary::codec;
constexpr AvLibrary format = AvLibrary::format;

}  // namespace

extern "C" {

// libavutil
int av_channel_layout_copy(AVChannelLayout* dst, const AVChannelLayout* src) {
    return call<&av_channel_layout_copy>(util, "av_channel_layout_copy", dst, src);
}
void av_channel_layout_default(AVChannelLayout* layout, int channels) {
    call<&av_channel_layout_default>(util, "av_channel_layout_default", layout, channels);
}
void av_dict_free(AVDictionary** dictionary) {
    call<&av_dict_free>(util, "av_dict_free", dictionary);
}
int av_dict_set(AVDictionary** dictionary, const char* key, const char* value, int flags) {
    return call<&av_dict_set>(util, "av_dict_set", dictionary, key, value, flags);
}
AVFrame* av_frame_alloc(void) {
    return call<&av_frame_alloc>(util, "av_frame_alloc");
}
void av_frame_free(AVFrame** frame) {
    call<&av_frame_free>(util, "av_frame_free", frame);
}
int av_frame_get_buffer(AVFrame* frame, int align) {
    return call<&av_frame_get_buffer>(util, "av_frame_get_buffer", frame, align);
}
int av_frame_make_writable(AVFrame* frame) {
    return call<&av_frame_make_writable>(util, "av_frame_make_writable", frame);
}
void av_frame_unref(AVFrame* frame) {
    call<&av_frame_unref>(util, "av_frame_unref", frame);
}
void av_free(void* pointer) {
    call<&av_free>(util, "av_free", pointer);
}
void av_freep(void* pointer) {
    call<&av_freep>(util, "av_freep", pointer);
}
void av_log_set_level(int level) {
    call<&av_log_set_level>(util, "av_log_set_level", level);
}
void* av_malloc(size_t size) {
    return call<&av_malloc>(util, "av_malloc", size);
}
void* av_mallocz(size_t size) {
    return call<&av_mallocz>(util, "av_mallocz", size);
}
int64_t av_rescale_q(int64_t a, AVRational bq, AVRational cq) {
    return call<&av_rescale_q>(util, "av_rescale_q", a, bq, cq);
}
char* av_strdup(const char* text) {
    return call<&av_strdup>(util, "av_strdup", text);
}
int av_sample_fmt_is_planar(enum AVSampleFormat sample_format) {
    return call<&av_sample_fmt_is_planar>(util, "av_sample_fmt_is_planar", sample_format);
}

// libavcodec
int av_new_packet(AVPacket* packet, int size) {
    return call<&av_new_packet>(codec, "av_new_packet", packet, size);
}
AVPacket* av_packet_alloc(void) {
    return call<&av_packet_alloc>(codec, "av_packet_alloc");
}
void av_packet_free(AVPacket** packet) {
    call<&av_packet_free>(codec, "av_packet_free", packet);
}
void av_packet_unref(AVPacket* packet) {
    call<&av_packet_unref>(codec, "av_packet_unref", packet);
}
AVCodecContext* avcodec_alloc_context3(const AVCodec* coder) {
    return call<&avcodec_alloc_context3>(codec, "avcodec_alloc_context3", coder);
}
const AVCodec* avcodec_find_decoder(enum AVCodecID id) {
    return call<&avcodec_find_decoder>(codec, "avcodec_find_decoder", id);
}
const AVCodec* avcodec_find_encoder(enum AVCodecID id) {
    return call<&avcodec_find_encoder>(codec, "avcodec_find_encoder", id);
}
void avcodec_free_context(AVCodecContext** context) {
    call<&avcodec_free_context>(codec, "avcodec_free_context", context);
}
int avcodec_open2(AVCodecContext* context, const AVCodec* coder, AVDictionary** options) {
    return call<&avcodec_open2>(codec, "avcodec_open2", context, coder, options);
}
int avcodec_parameters_to_context(AVCodecContext* context, const AVCodecParameters* parameters) {
    return call<&avcodec_parameters_to_context>(codec, "avcodec_parameters_to_context", context, parameters);
}
int avcodec_receive_frame(AVCodecContext* context, AVFrame* frame) {
    return call<&avcodec_receive_frame>(codec, "avcodec_receive_frame", context, frame);
}
int avcodec_receive_packet(AVCodecContext* context, AVPacket* packet) {
    return call<&avcodec_receive_packet>(codec, "avcodec_receive_packet", context, packet);
}
int avcodec_send_frame(AVCodecContext* context, const AVFrame* frame) {
    return call<&avcodec_send_frame>(codec, "avcodec_send_frame", context, frame);
}
int avcodec_send_packet(AVCodecContext* context, const AVPacket* packet) {
    return call<&avcodec_send_packet>(codec, "avcodec_send_packet", context, packet);
}

// libavformat
int av_read_frame(AVFormatContext* context, AVPacket* packet) {
    return call<&av_read_frame>(format, "av_read_frame", context, packet);
}
AVFormatContext* avformat_alloc_context(void) {
    return call<&avformat_alloc_context>(format, "avformat_alloc_context");
}
void avformat_close_input(AVFormatContext** context) {
    call<&avformat_close_input>(format, "avformat_close_input", context);
}
int avformat_find_stream_info(AVFormatContext* context, AVDictionary** options) {
    return call<&avformat_find_stream_info>(format, "avformat_find_stream_info", context, options);
}
int avformat_open_input(AVFormatContext** context, const char* url, const AVInputFormat* input,
                        AVDictionary** options) {
    return call<&avformat_open_input>(format, "avformat_open_input", context, url, input, options);
}
AVIOContext* avio_alloc_context(unsigned char* buffer, int buffer_size, int write_flag, void* opaque,
                                int (*read_packet)(void* opaque, uint8_t* buf, int buf_size),
                                int (*write_packet)(void* opaque, uint8_t* buf, int buf_size),
                                int64_t (*seek)(void* opaque, int64_t offset, int whence)) {
    return call<&avio_alloc_context>(format, "avio_alloc_context", buffer, buffer_size, write_flag, opaque,
                                     read_packet, write_packet, seek);
}
void avio_context_free(AVIOContext** context) {
    call<&avio_context_free>(format, "avio_context_free", context);
}

}  // extern "C"

#pragma GCC visibility pop
