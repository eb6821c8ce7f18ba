#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "audio/mp4/byte_sink.hpp"
#include "audio/mp4/movie_box.hpp"
#include "audio/mp4/types.hpp"
#include "base/error.hpp"

namespace quorvale::audio::mp4 {

// Gives back, in order, the sizes of a track's first `count` samples from wherever they were kept.
using ReleasedSizes = std::function<base::Result<std::vector<std::uint32_t>>(std::uint32_t count)>;

// Writes an MP4 file: "ftyp", then "mdat" with an 8-byte "wide" box behind its header (room for a 64-bit
// size), the samples back to back, and "moov" last, written by finish(). Samples are grouped into chunks of
// about one second; chunk offsets become 64-bit when they need to.
class Mp4Writer {
public:
    static base::Result<Mp4Writer> start(std::unique_ptr<ByteSink> sink, const FileType& file_type,
                                         std::uint32_t movie_timescale);

    // Goes on with a file that start() began and whose movie box was never written. The sink stands at the
    // end of the samples, which follow the "mdat" header at `media_start` and its "wide" box; they are
    // entered with add_stored_sample().
    static base::Result<Mp4Writer> resume(std::unique_ptr<ByteSink> sink, std::uint32_t movie_timescale,
                                          std::uint64_t media_start);

    Mp4Writer(Mp4Writer&&) noexcept;
    Mp4Writer& operator=(Mp4Writer&&) noexcept;
    ~Mp4Writer();

    // Adds the track and returns its id (1). One track per file.
    base::Result<std::uint32_t> add_track(const AacTrackConfig& config);
    // Appends one sample. Its start time must be where the previous sample ended.
    base::Status write_sample(std::uint32_t track_id, const Sample& sample);
    // Enters the next sample as `size` bytes right behind the previous one that are in the sink already: a
    // resumed file's stored samples, or bytes put straight into the sink. The sample's own bytes are not
    // used.
    base::Status add_stored_sample(std::uint32_t track_id, const Sample& sample, std::uint32_t size);
    // Sizes that the caller keeps elsewhere (a recording's journal) need not stay in memory: after this,
    // release_sizes(n) says that the first n samples' sizes can be had from `read_back`, which finish()
    // asks for them. Sizes that come back other than they went are a failure of finish().
    void keep_released_sizes_in(ReleasedSizes read_back);
    // Lets go of the sizes of the samples before sample `count` (counting from 0).
    base::Status release_sizes(std::uint32_t count);
    // Writes the real "mdat" size and the "moov" box, then flushes the sink. Nothing can follow.
    base::Status finish();

    std::uint64_t movie_duration() const;
    std::uint32_t sample_count() const;
    // Where the "mdat" header lies.
    std::uint64_t media_start() const { return mdat_start_; }
    ByteSink& sink() { return *sink_; }

private:
    Mp4Writer(std::unique_ptr<ByteSink> sink, std::uint32_t movie_timescale, std::uint64_t mdat_start);
    base::Status broken() const;
    base::Status check_next(std::uint32_t track_id, const Sample& sample, std::uint64_t size) const;
    base::Status take_back_released_sizes();

    std::unique_ptr<ByteSink> sink_;
    std::uint32_t movie_timescale_;
    std::uint64_t mdat_start_;
    std::optional<TrackTables> track_;
    ReleasedSizes read_back_;
    // Where the next sample begins: behind the samples entered so far.
    std::uint64_t stored_end_ = 0;
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace quorvale::audio::mp4
