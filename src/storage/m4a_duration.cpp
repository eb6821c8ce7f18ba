#include "storage/m4a_duration.hpp"

#include "audio/mp4/box_walker.hpp"
#include "storage/file_access.hpp"

namespace quorvale::storage {
namespace {

namespace mp4 = audio::mp4;

constexpr std::uint64_t max_moov_payload = 1024 * 1024;
constexpr int max_boxes_before_moov = 64;

std::optional<MovieTimes> movie_times(std::span<const std::uint8_t> moov) {
    const auto mvhd = mp4::find_box(moov, mp4::fourcc("mvhd"));
    if (!mvhd || !*mvhd) {
        return std::nullopt;
    }
    const auto header = mp4::parse_movie_header(**mvhd);
    if (!header || header->version > 1 || header->timescale == 0) {
        return std::nullopt;
    }
    const unsigned __int128 milliseconds =
        static_cast<unsigned __int128>(header->duration) * 1000 / header->timescale;
    if (milliseconds > UINT64_MAX) {
        return std::nullopt;
    }
    return MovieTimes{header->creation_time, static_cast<std::uint64_t>(milliseconds)};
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
    const int fd = opened->fd.get();
    const mp4::ReadAt read_at = [fd](std::uint64_t offset, std::span<std::uint8_t> into) {
        return read_exact_at(fd, offset, into);
    };
    mp4::BoxWalker walker(read_at, opened->facts.size, mp4::BoxWalker::Tail::padding);
    for (int seen = 0; seen < max_boxes_before_moov; ++seen) {
        auto box = walker.next();
        if (!box || !*box) {
            return std::nullopt;
        }
        if ((*box)->type == mp4::fourcc("moov")) {
            if ((*box)->payload_size() > max_moov_payload) {
                return std::nullopt;
            }
            const auto payload = mp4::read_payload(read_at, **box);
            return payload ? movie_times(*payload) : std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace quorvale::storage
