#pragma once

#include <memory>

#include "audio/import_decode/audio_file.hpp"
#include "base/error.hpp"

struct AVFrame;

namespace quorvale::audio::import_decode {

// Decodes one track of an opened file, one packet at a time, with FFmpeg's default decoder options.
// Packets of other tracks are dropped; a packet the decoder finds malformed is dropped too.
//
// Threading: one thread at a time, together with its file.
class TrackDecoder {
public:
    // Fails with ImportFailed "Quorvale can't decode this kind of audio" when FFmpeg has no decoder for
    // the track or cannot open one.
    static base::Result<TrackDecoder> open(AudioFile& file, const AudioTrack& track);

    TrackDecoder(TrackDecoder&&) noexcept;
    TrackDecoder& operator=(TrackDecoder&&) noexcept;
    ~TrackDecoder();

    // The next decoded buffer, valid until the next call; null at the end of the stream. A read that
    // fails before the end of the file is ImportFailed "The file is damaged"; a decoder failure other
    // than malformed data is "The audio could not be decoded". A file cut off inside a packet ends
    // the stream there.
    base::Result<const AVFrame*> next();

private:
    struct Codec;
    explicit TrackDecoder(std::unique_ptr<Codec> codec);

    std::unique_ptr<Codec> codec_;
};

}  // namespace quorvale::audio::import_decode
