#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "audio/mp4/box_walker.hpp"
#include "audio/mp4/reader.hpp"
#include "base/error.hpp"

namespace quorvale::audio {

// The payloads of the first "ftyp" and the first "moov" box at the top level of a file.
struct TopBoxes {
    std::optional<std::vector<std::uint8_t>> file_type;
    std::optional<std::vector<std::uint8_t>> movie;

    // The boxes as the movie reader takes them; they refer to these payloads. Needs the movie box.
    mp4::MovieBoxes movie_boxes(std::uint64_t file_size) const;
};

// How much of a file read_top_boxes reads at most; a file past any of them is "unsupported file".
struct TopBoxLimits {
    std::uint64_t movie_box = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t file_type_box = std::numeric_limits<std::uint64_t>::max();
    int top_boxes = std::numeric_limits<int>::max();
};

// Walks the top-level boxes by their headers, as the movie reader walks a whole file, and reads the first
// "ftyp" and "moov". A damaged header is AudioInvalid "not a valid m4a file"; a failed read its own error.
base::Result<TopBoxes> read_top_boxes(const mp4::ReadAt& read_at, std::uint64_t file_size,
                                      const TopBoxLimits& limits = {});

}  // namespace quorvale::audio
