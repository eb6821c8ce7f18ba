/*
 * Builds an MP4 file from front to back around one track's sample tables, then patches the media
 * box's size at the end. start() writes the leading boxes and resume() adopts a sink that already
 * holds them; add_track() must follow before samples go in. write_sample() and add_stored_sample()
 * both pass check_next(), enter the sample in track_ and move stored_end_ behind it.
 * release_sizes() may trim the tables in between, and finish() restores them before it writes the
 * movie box. broken() stands before the mutating steps, so a failed or finished writer refuses
 * them.
 */
#include "audio/mp4/writer.hpp"

#include <algorithm>
#include <limits>

#include "audio/mp4/box_builder.hpp"
#include "base/failure.hpp"

namespace quorvale::audio::mp4 {
namespace {

using base::AppError;

constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();

std::unexpected<AppError> writer_error(std::string text) {
    return base::fail(AppError::Kind::Encoder, std::move(text));
}

// Multiplies in 128 bits so that the product can't overflow, rounds down and caps the result at
// the 64-bit maximum. For example, 1024 units at 44100 become 1024 * 1000 / 44100 = 23 at 1000. A
// `from` of 0 returns the value unscaled instead of dividing by it.
std::uint64_t rescale(std::uint64_t value, std::uint32_t from, std::uint32_t to) {
    if (from == 0 || from == to) {
        return value;
    }
    const auto scaled = static_cast<unsigned __int128>(value) * to / from;
    return scaled > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                              : static_cast<std::uint64_t>(scaled);
}

}  // namespace

Mp4Writer::Mp4Writer(std::unique_ptr<ByteSink> sink, std::uint32_t movie_timescale, std::uint64_t mdat_start)
    : sink_(std::move(sink)), movie_timescale_(movie_timescale), mdat_start_(mdat_start) {}
Mp4Writer::Mp4Writer(Mp4Writer&&) noexcept = default;
Mp4Writer& Mp4Writer::operator=(Mp4Writer&&) noexcept = default;
Mp4Writer::~Mp4Writer() = default;

base::Result<Mp4Writer> Mp4Writer::start(std::unique_ptr<ByteSink> sink, const FileType& file_type,
                                         std::uint32_t movie_timescale) {
    if (!sink) {
        return writer_error("no sink");
    }
    BoxBuilder head;
    const auto ftyp = head.open(fourcc("ftyp"));
    head.code(file_type.major_brand);
    head.u32(file_type.minor_version);
    for (const auto& brand : file_type.compatible_brands) {
        head.code(brand);
    }
    head.close(ftyp);
    // Taken before the write, while the sink still stands where "ftyp" will begin; the sink need
    // not be at 0.
    const std::uint64_t mdat_start = sink->position() + head.size();
    // The "mdat" size is a placeholder until finish(); the "wide" box behind it leaves room for a 64-bit one.
    head.u32(8);
    head.code(fourcc("mdat"));
    head.u32(8);
    head.code(fourcc("wide"));
    TRY(sink->write(head.bytes()));
    // A timescale of 0 would turn every duration into 0, so 1 takes its place.
    Mp4Writer writer(std::move(sink), movie_timescale == 0 ? 1 : movie_timescale, mdat_start);
    // `sink` has been moved from by now, so the position is asked of the writer's own.
    writer.stored_end_ = writer.sink_->position();
    return writer;
}

// failed_ comes first: after a finish() that failed, both flags are set and the failure is what
// gets reported.
base::Status Mp4Writer::broken() const {
    if (failed_) {
        return writer_error("the writer failed before");
    }
    if (finished_) {
        return writer_error("the file is finished");
    }
    return {};
}

base::Result<std::uint32_t> Mp4Writer::add_track(const AacTrackConfig& config) {
    TRY(broken());
    if (track_) {
        return writer_error("the file has a track already");
    }
    // Checked before the track is created, so a refused configuration leaves room for another
    // attempt.
    if (config.timescale == 0 || config.audio_specific_config.empty() ||
        config.audio_specific_config.size() > 127) {
        return writer_error("invalid track configuration");
    }
    track_.emplace();
    track_->config = config;
    return 1U;
}

base::Result<Mp4Writer> Mp4Writer::resume(std::unique_ptr<ByteSink> sink, std::uint32_t movie_timescale,
                                          std::uint64_t media_start) {
    if (!sink) {
        return writer_error("no sink");
    }
    // The "mdat" header and the "wide" box behind it.
    constexpr std::uint64_t media_header = 16;
    // The first comparison keeps the unsigned subtraction from wrapping. With media_start at 24,
    // the sink must stand at 40 or beyond.
    if (media_start > sink->position() || sink->position() - media_start < media_header) {
        return writer_error("no media data to resume");
    }
    Mp4Writer writer(std::move(sink), movie_timescale == 0 ? 1 : movie_timescale, media_start);
    // Starts behind the headers and not at the sink's end, so write_sample() refuses until the
    // stored samples have been entered right up to that end.
    writer.stored_end_ = media_start + media_header;
    return writer;
}

// Changes nothing, so a sample refused here leaves the writer usable. `size` is 64 bits wide so
// that an oversized buffer is caught before write_sample() narrows its length.
base::Status Mp4Writer::check_next(std::uint32_t track_id, const Sample& sample, std::uint64_t size) const {
    TRY(broken());
    if (!track_ || track_id != 1) {
        return writer_error("no such track");
    }
    const TrackTables& track = *track_;
    if (sample.start_time != track.duration) {
        return writer_error("sample does not start where the previous one ended");
    }
    // The duration test subtracts from the maximum because the sum itself could wrap. The count
    // limit keeps the cast in sample_count() lossless.
    if (size > u32_max || track.sample_count() >= u32_max ||
        track.duration > std::numeric_limits<std::uint64_t>::max() - sample.duration) {
        return writer_error("sample too large");
    }
    return {};
}

base::Status Mp4Writer::add_stored_sample(std::uint32_t track_id, const Sample& sample, std::uint32_t size) {
    TRY(check_next(track_id, sample, size));
    // Only bytes between stored_end_ and the sink's position are still unclaimed: with 900 and
    // 1000, a size of 101 is refused.
    if (size > sink_->position() - stored_end_) {
        return writer_error("sample outside the stored media data");
    }
    track_->add(sample, stored_end_, size);
    stored_end_ += size;
    return {};
}

base::Status Mp4Writer::write_sample(std::uint32_t track_id, const Sample& sample) {
    TRY(check_next(track_id, sample, sample.bytes.size()));
    TrackTables& track = *track_;
    const std::uint64_t offset = sink_->position();
    if (stored_end_ != offset) {
        // Samples within a chunk lie back to back.
        return writer_error("the stored samples do not reach the end of the media data");
    }
    if (auto written = sink_->write(sample.bytes); !written) {
        // A write that left nothing behind keeps the file consistent; a partial one does not.
        failed_ = sink_->position() != offset;
        return written;
    }
    // Entered only once the bytes are written, so the tables don't describe a sample whose write
    // failed.
    track.add(sample, offset, static_cast<std::uint32_t>(sample.bytes.size()));
    stored_end_ = sink_->position();
    return {};
}

std::uint64_t Mp4Writer::movie_duration() const {
    return track_ ? rescale(track_->duration, track_->config.timescale, movie_timescale_) : 0;
}

std::uint32_t Mp4Writer::sample_count() const {
    return track_ ? static_cast<std::uint32_t>(track_->sample_count()) : 0;
}

void Mp4Writer::keep_released_sizes_in(ReleasedSizes read_back) {
    read_back_ = std::move(read_back);
}

// `count` is a total from the first sample on, not a number of further ones: after 100 released, a
// count of 150 drops 50 more. A count already reached succeeds and does nothing.
base::Status Mp4Writer::release_sizes(std::uint32_t count) {
    TRY(broken());
    if (!track_ || !read_back_ || count > track_->sample_count()) {
        return writer_error("no such samples to release");
    }
    TrackTables& track = *track_;
    if (count <= track.released_sizes) {
        return {};
    }
    const auto released = static_cast<std::ptrdiff_t>(count - track.released_sizes);
    // The check value runs on from release to release and has to take in these sizes before they
    // are erased. take_back_released_sizes() compares it with one computed over the whole list.
    track.released_check = size_check(track.released_check, std::span(track.sizes).first(released));
    track.sizes.erase(track.sizes.begin(), track.sizes.begin() + released);
    track.released_sizes = count;
    track.release_chunks();
    // What stays behind is the few sizes since the last release; the room of the rest goes.
    if (track.sizes.capacity() > 4 * track.sizes.size() + 256) {
        track.sizes.shrink_to_fit();
    }
    return {};
}

base::Status Mp4Writer::take_back_released_sizes() {
    if (!track_ || track_->released_sizes == 0) {
        return {};
    }
    TrackTables& track = *track_;
    auto stored = TRY(read_back_(track.released_sizes));
    if (stored.size() != track.released_sizes ||
        size_check(size_check_start, stored) != track.released_check) {
        return writer_error("the released sample sizes came back changed");
    }
    // The sizes still in memory belong to later samples, so they go behind the ones read back.
    stored.insert(stored.end(), track.sizes.begin(), track.sizes.end());
    track.sizes = std::move(stored);
    // The list is whole again, so the release state returns to its start before the chunks are
    // rebuilt from it.
    track.released_sizes = 0;
    track.released_check = size_check_start;
    if (!track.rebuild_chunks()) {
        return writer_error("the chunks do not follow from the sample sizes");
    }
    return {};
}

base::Status Mp4Writer::finish() {
    TRY(broken());
    // Set before the work begins, so finish() can't run twice, even when a later step fails.
    finished_ = true;
    const auto fail_with = [this](base::Status status) {
        failed_ = true;
        return status;
    };
    // Before anything is patched: a file whose sizes cannot be had stays as it was.
    if (auto taken = take_back_released_sizes(); !taken) {
        return fail_with(taken);
    }
    // Counts from the box's own header and must be taken before "moov" is appended. With 1000
    // bytes of samples it is 16 + 1000 = 1016.
    const std::uint64_t mdat_size = sink_->position() - mdat_start_;
    BoxBuilder header;
    // A 32-bit size of 1 announces a 64-bit size behind the type code. That header takes 4 + 4 + 8
    // = 16 bytes and covers the old header and "wide" exactly, so no sample moves. Otherwise only
    // the first four bytes change.
    if (mdat_size > u32_max) {
        header.u32(1);
        header.code(fourcc("mdat"));
        header.u64(mdat_size);
    } else {
        header.u32(static_cast<std::uint32_t>(mdat_size));
    }
    if (auto patched = sink_->write_at(mdat_start_, header.bytes()); !patched) {
        return fail_with(patched);
    }
    // Needs the complete sizes and chunks, hence after the released ones are back.
    const auto moov = movie_box({movie_timescale_, movie_duration(), track_ ? &*track_ : nullptr});
    if (!moov) {
        return fail_with(base::fail(moov.error()));
    }
    if (auto written = sink_->write(*moov); !written) {
        return fail_with(written);
    }
    if (auto flushed = sink_->flush(); !flushed) {
        return fail_with(flushed);
    }
    return {};
}

}  // namespace quorvale::audio::mp4
