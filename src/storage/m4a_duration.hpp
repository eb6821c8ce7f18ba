#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvale::storage {

struct MovieTimes {
    // The movie header's creation time as stored: seconds since 1904-01-01 00:00:00 UTC.
    std::uint64_t creation_time = 0;
    std::uint64_t duration_ms = 0;

    friend bool operator==(const MovieTimes&, const MovieTimes&) = default;
};

// The creation time and length of an M4A file from its movie header, reading only box headers and the
// movie header itself, in a "moov" box of at most 1 MiB. Anything unexpected gives none.
std::optional<MovieTimes> m4a_duration(const std::filesystem::path& path);

// The same walk over the payload of a "moov" box.
std::optional<MovieTimes> movie_times_in_moov(std::string_view payload);

}  // namespace quorvale::storage
