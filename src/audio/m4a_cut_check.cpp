#include "audio/m4a_cut_check.hpp"

#include <array>
#include <optional>
#include <vector>

#include "audio/chunk.hpp"
#include "audio/mp4/types.hpp"
#include "storage/file_access.hpp"

namespace quorvale::audio {
namespace {

using base::AppError;

std::unexpected<AppError> invalid(std::string_view text) {
    return base::fail(AppError::Kind::AudioInvalid, std::string(text));
}

std::uint64_t big_endian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (std::uint8_t byte : bytes) {
        value = (value << 8) | byte;
    }
    return value;
}

struct TopBoxes {
    std::optional<std::vector<std::uint8_t>> file_type;
    std::optional<std::vector<std::uint8_t>> movie;
};

base::Result<std::vector<std::uint8_t>> read_payload(const ReadAt& read_at, std::uint64_t offset,
                                                    std::uint64_t size, std::uint64_t cap) {
    if (size > cap) {
        return invalid("unsupported file");
    }
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(size));
    if (auto read = read_at(offset, payload); !read) {
        return std::unexpected(read.error());
    }
    return payload;
}

// Walks the top-level boxes by their headers as the movie reader does over a whole file (a few stray
// bytes at the end are padding) and reads the first "ftyp" and "moov".
base::Result<TopBoxes> read_top_boxes(const ReadAt& read_at, std::uint64_t file_size) {
    TopBoxes boxes;
    std::uint64_t offset = 0;
    std::array<std::uint8_t, 16> head{};
    for (int seen = 0; file_size - offset >= 8; ++seen) {
        if (seen == max_checked_top_boxes) {
            return invalid("unsupported file");
        }
        const std::uint64_t rest = file_size - offset;
        const std::span<std::uint8_t> header(head.data(), rest >= 16 ? 16 : 8);
        if (auto read = read_at(offset, header); !read) {
            return std::unexpected(read.error());
        }
        std::uint64_t size = big_endian(header.first(4));
        std::uint64_t header_size = 8;
        if (size == 1) {
            if (header.size() < 16) {
                return invalid("not a valid m4a file");
            }
            size = big_endian(header.subspan(8, 8));
            header_size = 16;
        } else if (size == 0) {
            size = rest;
        }
        if (size < header_size || size > rest) {
            return invalid("not a valid m4a file");
        }
        const mp4::FourCc type{static_cast<char>(head[4]), static_cast<char>(head[5]),
                               static_cast<char>(head[6]), static_cast<char>(head[7])};
        const std::uint64_t payload_at = offset + header_size;
        const std::uint64_t payload_size = size - header_size;
        if (type == mp4::fourcc("ftyp") && !boxes.file_type) {
            auto payload = read_payload(read_at, payload_at, payload_size, max_checked_file_type_box);
            if (!payload) {
                return std::unexpected(payload.error());
            }
            boxes.file_type = std::move(*payload);
        } else if (type == mp4::fourcc("moov") && !boxes.movie) {
            auto payload = read_payload(read_at, payload_at, payload_size, max_checked_movie_box);
            if (!payload) {
                return std::unexpected(payload.error());
            }
            boxes.movie = std::move(*payload);
        }
        offset += size;
    }
    return boxes;
}

}  // namespace

base::Status check_m4a_cuttable_in(const ReadAt& read_at, std::uint64_t file_size) {
    if (file_size > storage::audio_cap) {
        return invalid("unsupported file");
    }
    auto boxes = read_top_boxes(read_at, file_size);
    if (!boxes) {
        return std::unexpected(boxes.error());
    }
    if (!boxes->movie) {
        return invalid("not a valid m4a file");
    }
    mp4::MovieBoxes movie;
    if (boxes->file_type) {
        movie.file_type = std::span<const std::uint8_t>(*boxes->file_type);
    }
    movie.movie = *boxes->movie;
    movie.file_size = file_size;
    return check_cuttable(movie);
}

base::Status check_m4a_cuttable(const std::filesystem::path& path) {
    auto opened = storage::open_regular_file(path);
    if (!opened) {
        const AppError& error = opened.error();
        if (error.io_refusal() == base::IoRefusal::NotRegular) {
            return invalid("unsupported file");
        }
        return std::unexpected(error);
    }
    const int fd = opened->fd.get();
    return check_m4a_cuttable_in(
        [fd](std::uint64_t offset, std::span<std::uint8_t> into) {
            return storage::read_exact_at(fd, offset, into);
        },
        opened->facts.size);
}

}  // namespace quorvale::audio
