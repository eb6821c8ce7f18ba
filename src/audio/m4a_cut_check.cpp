/*
 * Judges from the box structure whether an m4a file can be cut. The path form opens the file and
 * wraps its descriptor in a positioned reader; the reader form loads the top-level boxes within
 * fixed limits and leaves the verdict to check_cuttable.
 */
#include "audio/m4a_cut_check.hpp"

#include "audio/chunk.hpp"
#include "audio/m4a_top_boxes.hpp"
#include "base/failure.hpp"
#include "storage/file_access.hpp"

namespace quorvale::audio {
namespace {

using base::AppError;

std::unexpected<AppError> invalid(std::string_view text) {
    return base::fail(AppError::Kind::AudioInvalid, std::string(text));
}

}  // namespace

base::Status check_m4a_cuttable_in(const ReadAt& read_at, std::uint64_t file_size) {
    if (file_size > storage::audio_cap) {
        return invalid("unsupported file");
    }
    auto boxes = TRY(read_top_boxes(
        read_at, file_size, {max_checked_movie_box, max_checked_file_type_box, max_checked_top_boxes}));
    if (!boxes.movie) {
        return invalid("not a valid m4a file");
    }
    // Views into the payloads that boxes owns, so boxes has to outlive the check below.
    const mp4::MovieBoxes movie = boxes.movie_boxes(file_size);
    return check_cuttable(movie);
}

base::Status check_m4a_cuttable(const std::filesystem::path& path) {
    auto opened = storage::open_regular_file(path);
    if (!opened) {
        const AppError& error = opened.error();
        // Something other than a regular file is a verdict on the input, hence AudioInvalid; other
        // open errors pass through unchanged.
        if (error.io_refusal() == base::IoRefusal::NotRegular) {
            return invalid("unsupported file");
        }
        return base::fail(error);
    }
    const int fd = opened->fd.get();
    return check_m4a_cuttable_in(
        [fd](std::uint64_t offset, std::span<std::uint8_t> into) {
            return storage::read_exact_at(fd, offset, into);
        },
        opened->facts.size);
}

}  // namespace quorvale::audio
