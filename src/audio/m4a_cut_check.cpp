#include "audio/m4a_cut_check.hpp"

#include <optional>
#include <vector>

#include "audio/chunk.hpp"
#include "audio/mp4/box_walker.hpp"
#include "storage/file_access.hpp"

namespace quorvale::audio {
namespace {

using base::AppError;

std::unexpected<AppError> invalid(std::string_view text) {
    return base::fail(AppError::Kind::AudioInvalid, std::string(text));
}

struct TopBoxes {
    std::optional<std::vector<std::uint8_t>> file_type;
    std::optional<std::vector<std::uint8_t>> movie;
};

base::Status read_into(std::optional<std::vector<std::uint8_t>>& into, const mp4::ReadAt& read_at,
                       const mp4::BoxHeader& box, std::uint64_t cap) {
    if (box.payload_size() > cap) {
        return invalid("unsupported file");
    }
    auto payload = mp4::read_payload(read_at, box);
    if (!payload) {
        return std::unexpected(payload.error());
    }
    into = std::move(*payload);
    return {};
}

// Walks the top-level boxes by their headers as the movie reader does over a whole file and reads the
// first "ftyp" and "moov".
base::Result<TopBoxes> read_top_boxes(const ReadAt& read_at, std::uint64_t file_size) {
    TopBoxes boxes;
    mp4::BoxWalker walker(read_at, file_size, mp4::BoxWalker::Tail::padding);
    for (int seen = 0; !walker.at_end(); ++seen) {
        if (seen == max_checked_top_boxes) {
            return invalid("unsupported file");
        }
        auto box = walker.next();
        if (!box) {
            if (box.error().kind() == AppError::Kind::AudioInvalid) {
                return invalid("not a valid m4a file");
            }
            return std::unexpected(box.error());
        }
        if (!*box) {
            break;
        }
        base::Status read;
        if ((*box)->type == mp4::fourcc("ftyp") && !boxes.file_type) {
            read = read_into(boxes.file_type, read_at, **box, max_checked_file_type_box);
        } else if ((*box)->type == mp4::fourcc("moov") && !boxes.movie) {
            read = read_into(boxes.movie, read_at, **box, max_checked_movie_box);
        }
        if (!read) {
            return std::unexpected(read.error());
        }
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
