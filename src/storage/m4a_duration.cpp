/*
 * Finds the creation time and length of a movie by walking MP4 boxes down to the movie header. One
 * path works on a "moov" payload already in memory, the other reads from an open file through a
 * callback; both end in times_of, which checks the header and converts its duration. Each problem
 * on the way, from a failed read to an odd header, becomes an empty result, so callers cannot tell
 * the causes apart.
 */
#include "storage/m4a_duration.hpp"

#include "audio/mp4/box_walker.hpp"
#include "storage/file_access.hpp"

namespace quorvale::storage {
namespace {

namespace mp4 = audio::mp4;

constexpr std::uint64_t max_moov_payload = 1024 * 1024;
constexpr int max_boxes_before_moov = 64;

std::optional<MovieTimes> times_of(const mp4::MovieHeader& header) {
    // A zero timescale would make the division below undefined.
    if (header.version > 1 || header.timescale == 0) {
        return std::nullopt;
    }
    // The product needs more than 64 bits for large durations, hence the wide type. A duration of
    // 66150 at a timescale of 44100 gives 66150000 / 44100 = 1500 ms.
    const unsigned __int128 milliseconds =
        static_cast<unsigned __int128>(header.duration) * 1000 / header.timescale;
    // With a timescale below 1000 the milliseconds exceed the stored duration and may not fit the
    // result, so the range is checked before narrowing.
    if (milliseconds > UINT64_MAX) {
        return std::nullopt;
    }
    return MovieTimes{header.creation_time, static_cast<std::uint64_t>(milliseconds)};
}

std::optional<MovieTimes> movie_times(std::span<const std::uint8_t> moov) {
    const auto mvhd = mp4::find_box(moov, mp4::fourcc("mvhd"));
    if (!mvhd || !*mvhd) {
        return std::nullopt;
    }
    const auto header = mp4::parse_movie_header(**mvhd);
    return header ? times_of(*header) : std::nullopt;
}

// The same walk over the "moov" box in the file, reading only its children's headers and the movie header:
// an hour's sample tables are most of a "moov" and would otherwise be read for a few bytes.
std::optional<MovieTimes> movie_times_at(const mp4::ReadAt& read_at, const mp4::BoxHeader& moov) {
    const std::uint64_t base = moov.payload_offset();
    // The walker counts offsets from the start of the "moov" payload, while read_at counts from
    // the start of the file; adding base translates one into the other. read_at is held by
    // reference, so this callback must not outlive the call.
    const mp4::ReadAt read_in_moov = [&read_at, base](std::uint64_t offset, std::span<std::uint8_t> into) {
        return read_at(base + offset, into);
    };
    mp4::BoxWalker children(read_in_moov, moov.payload_size());
    while (true) {
        auto child = children.next();
        if (!child || !*child) {
            return std::nullopt;
        }
        if ((*child)->type == mp4::fourcc("mvhd")) {
            const auto payload = mp4::read_payload(read_in_moov, **child);
            if (!payload) {
                return std::nullopt;
            }
            const auto header = mp4::parse_movie_header(*payload);
            return header ? times_of(*header) : std::nullopt;
        }
    }
}

}  // namespace

std::optional<MovieTimes> movie_times_in_moov(std::string_view payload) {
    return movie_times(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
}

std::optional<MovieTimes> m4a_duration(const std::filesystem::path& path) {
    auto opened = open_regular_file(path);
    if (!opened) {
        return std::nullopt;
    }
    // The descriptor stays owned by opened, which must live until the walk is done.
    const int fd = opened->fd.get();
    const mp4::ReadAt read_at = [fd](std::uint64_t offset, std::span<std::uint8_t> into) {
        return read_exact_at(fd, offset, into);
    };
    mp4::BoxWalker walker(read_at, opened->facts.size, mp4::BoxWalker::Tail::padding);
    // The limit bounds the work on a file made of many tiny boxes. It counts "moov" itself: as the
    // 64th box it is still found, as the 65th it is not.
    for (int seen = 0; seen < max_boxes_before_moov; ++seen) {
        auto box = walker.next();
        if (!box || !*box) {
            return std::nullopt;
        }
        if ((*box)->type == mp4::fourcc("moov")) {
            if ((*box)->payload_size() > max_moov_payload) {
                return std::nullopt;
            }
            return movie_times_at(read_at, **box);
        }
    }
    return std::nullopt;
}

}  // namespace quorvale::storage
