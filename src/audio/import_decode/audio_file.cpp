/*
 * Opens an audio file for FFmpeg through callbacks on an already open descriptor and lists its
 * streams as tracks. AudioFile::open takes the file's size, builds a Source with its buffer and
 * reader, lets FFmpeg probe the content against a fixed set of demuxers, and then copies what it
 * needs of each stream into an AudioTrack. Source owns all of it, so an early return frees what
 * was made so far. The read and seek callbacks share Source::position, so they can serve only one
 * reader at a time.
 */
#include "audio/import_decode/audio_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "audio/encoder/av_owners.hpp"
#include "audio/import_decode/import_messages.hpp"
#include "base/failure.hpp"
#include "base/fd_io.hpp"
#include "storage/file_access.hpp"

namespace quorvale::audio::import_decode {
namespace {

constexpr int read_buffer_size = 64 * 1024;

// The demuxers of the import formats: MPEG-4 (and QuickTime), MP3, WAV, AIFF, CAF, Ogg and FLAC.
constexpr const char* import_demuxers = "mov,mp3,wav,aiff,caf,ogg,flac";

// A file may name other files or URLs (playlists, references to outside media); none of them is opened.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// Only a known audio codec without a rate is worth the extra reading; video and unknown streams
// don't count.
bool needs_stream_info(const AVFormatContext& format) {
    for (unsigned index = 0; index < format.nb_streams; ++index) {
        const AVCodecParameters& codec = *format.streams[index]->codecpar;
        if (codec.codec_type == AVMEDIA_TYPE_AUDIO && codec.codec_id != AV_CODEC_ID_NONE &&
            codec.sample_rate <= 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Stays at one heap address, as FFmpeg keeps a pointer to it for the callbacks; moving an
// AudioFile moves only the unique_ptr. Copying is deleted because the destructor frees io and
// format.
struct AudioFile::Source {
    platform::UniqueFd fd;
    std::int64_t size = 0;
    std::int64_t position = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    std::vector<AudioTrack> tracks;

    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source() {
        // The format context does not own a reader it was given.
        avformat_close_input(&format);
        if (io != nullptr) {
            // FFmpeg may have replaced the buffer since it was handed over, so the one now in io
            // is freed. avio_context_free does not free it.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    static int read(void* opaque, std::uint8_t* buffer, int length) {
        auto& source = *static_cast<Source*>(opaque);
        const auto got =
            base::read_some_at(source.fd.get(), std::span(buffer, static_cast<std::size_t>(length)),
                               static_cast<std::uint64_t>(source.position));
        if (!got) {
            return AVERROR(got.error().value());
        }
        // FFmpeg expects AVERROR_EOF at the end, not a count of 0. Fewer bytes than asked for are
        // fine.
        if (*got == 0) {
            return AVERROR_EOF;
        }
        source.position += static_cast<std::int64_t>(*got);
        return static_cast<int>(*got);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto& source = *static_cast<Source*>(opaque);
        // AVSEEK_SIZE only asks for the size and must leave the position alone.
        if ((whence & AVSEEK_SIZE) != 0) {
            return source.size;
        }
        std::int64_t target = offset;
        // AVSEEK_FORCE is a hint and is masked off before the choice. With a size of 1000,
        // SEEK_END and -128 give 872.
        switch (whence & ~AVSEEK_FORCE) {
            case SEEK_SET:
                break;
            case SEEK_CUR:
                target = source.position + offset;
                break;
            case SEEK_END:
                target = source.size + offset;
                break;
            default:
                return AVERROR(EINVAL);
        }
        if (target < 0) {
            return AVERROR(EINVAL);
        }
        source.position = target;
        return target;
    }
};

// The first match in stream order wins, and null means there is none. The pointer leads into
// `tracks`, so it lasts only as long as that vector is unchanged.
const AudioTrack* first_audio_track(const std::vector<AudioTrack>& tracks, bool needs_rate) {
    for (const AudioTrack& track : tracks) {
        if (track.known_audio_codec && (!needs_rate || track.sample_rate)) {
            return &track;
        }
    }
    return nullptr;
}

AudioFile::AudioFile(std::unique_ptr<Source> source) : source_(std::move(source)) {}
// Defaulted here, where Source is a complete type, as unique_ptr needs that to delete it.
AudioFile::AudioFile(AudioFile&&) noexcept = default;
AudioFile& AudioFile::operator=(AudioFile&&) noexcept = default;
AudioFile::~AudioFile() = default;

const std::vector<AudioTrack>& AudioFile::tracks() const {
    return source_->tracks;
}
AVFormatContext* AudioFile::format() const {
    return source_->format;
}
bool AudioFile::at_end_of_file() const {
    // FFmpeg sets this flag when a refill meets the end; bytes already buffered may still be
    // unread.
    return source_->io->eof_reached != 0;
}

base::Result<AudioFile> AudioFile::open(const std::filesystem::path& path,
                                        std::optional<std::string_view> format_hint) {
    auto opened = TRY(storage::open_regular_file(path));
    return open(std::move(opened.fd), format_hint);
}

base::Result<AudioFile> AudioFile::open(platform::UniqueFd fd, std::optional<std::string_view> format_hint) {
    // Comes before the other FFmpeg calls, since probing can already log.
    quiet_av_log();
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return base::fail(base::app_error_from_errno(errno));
    }
    auto source = std::make_unique<Source>();
    source->fd = std::move(fd);
    // Taken once: seek answers from this size even if the file grows later.
    source->size = info.st_size;

    // From av_malloc, because FFmpeg may free or replace the buffer with its own allocator.
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(read_buffer_size));
    if (buffer == nullptr) {
        return import_failed(cannot_read_message);
    }
    source->io =
        avio_alloc_context(buffer, read_buffer_size, 0, source.get(), &Source::read, nullptr, &Source::seek);
    if (source->io == nullptr) {
        // Without a reader nothing else owns the buffer; once there is one, Source's destructor
        // frees it.
        av_free(buffer);
        return import_failed(cannot_read_message);
    }
    source->format = avformat_alloc_context();
    if (source->format == nullptr) {
        return import_failed(cannot_read_message);
    }
    // Marked as the caller's own reader at once, so that no clean-up path closes it for us.
    source->format->pb = source->io;
    source->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    source->format->io_open = &refuse_nested_open;
    // Both lists are copies, because the context frees them itself.
    source->format->format_whitelist = av_strdup(import_demuxers);
    source->format->protocol_whitelist = av_strdup("none");
    if (source->format->format_whitelist == nullptr || source->format->protocol_whitelist == nullptr) {
        return import_failed(cannot_read_message);
    }
    // The name only carries the extension that FFmpeg's probe weighs; nothing is opened by it.
    const std::string name = format_hint ? "import." + std::string(*format_hint) : "import";
    // On failure FFmpeg frees the context itself and clears the pointer.
    if (avformat_open_input(&source->format, name.c_str(), nullptr, nullptr) < 0) {
        return import_failed(cannot_read_message);
    }

    // MP3 and FLAC, among others, tell their rate only in the coded data: a few packets are read for it.
    if (needs_stream_info(*source->format)) {
        (void)avformat_find_stream_info(source->format, nullptr);  // a rate still unknown is refused below
    }
    // Every stream gets an entry, audio or not, so that a track's id is also its index in the
    // format's streams.
    for (unsigned index = 0; index < source->format->nb_streams; ++index) {
        const AVStream& stream = *source->format->streams[index];
        const AVCodecParameters& codec = *stream.codecpar;
        AudioTrack track;
        track.id = index;
        track.known_audio_codec =
            codec.codec_type == AVMEDIA_TYPE_AUDIO && codec.codec_id != AV_CODEC_ID_NONE;
        if (codec.sample_rate > 0) {
            track.sample_rate = static_cast<std::uint32_t>(codec.sample_rate);
            if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0 && stream.time_base.num > 0 &&
                stream.time_base.den > 0) {
                // A duration of 5000 in units of 1/1000 s at 44100 Hz becomes 5000 * 44100 / 1000
                // = 220500 frames.
                const std::int64_t frames =
                    av_rescale_q(stream.duration, stream.time_base, AVRational{1, codec.sample_rate});
                if (frames > 0) {
                    track.frame_count = static_cast<std::uint64_t>(frames);
                }
            }
        }
        source->tracks.push_back(track);
    }
    return AudioFile(std::move(source));
}

}  // namespace quorvale::audio::import_decode
