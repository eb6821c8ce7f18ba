/*
 * Finds the two top-level boxes needed to judge or read an m4a file and copies their payloads into
 * memory. read_top_boxes steps from header to header and hands a wanted box to read_into, which
 * applies the size limit; movie_boxes then lends the stored payloads out as views.
 */
#include "audio/m4a_top_boxes.hpp"

#include "base/failure.hpp"

namespace quorvale::audio {
namespace {

using base::AppError;

std::unexpected<AppError> invalid(std::string_view text) {
    return base::fail(AppError::Kind::AudioInvalid, std::string(text));
}

base::Status read_into(std::optional<std::vector<std::uint8_t>>& into, const mp4::ReadAt& read_at,
                       const mp4::BoxHeader& box, std::uint64_t cap) {
    // Tested before the payload is read, so an oversized box costs no memory. A payload equal to
    // the cap passes: with 65536, 65537 is the first size refused.
    if (box.payload_size() > cap) {
        return invalid("unsupported file");
    }
    auto payload = TRY(mp4::read_payload(read_at, box));
    into = std::move(payload);
    return {};
}

}  // namespace

mp4::MovieBoxes TopBoxes::movie_boxes(std::uint64_t file_size) const {
    mp4::MovieBoxes boxes;
    if (file_type) {
        boxes.file_type = std::span<const std::uint8_t>(*file_type);
    }
    boxes.movie = *movie;
    boxes.file_size = file_size;
    return boxes;
}

base::Result<TopBoxes> read_top_boxes(const mp4::ReadAt& read_at, std::uint64_t file_size,
                                      const TopBoxLimits& limits) {
    TopBoxes boxes;
    mp4::BoxWalker walker(read_at, file_size, mp4::BoxWalker::Tail::padding);
    for (int seen = 0; !walker.at_end(); ++seen) {
        // Reached while the walker still has something left, so a file of exactly top_boxes boxes
        // passes and one more fails.
        if (seen == limits.top_boxes) {
            return invalid("unsupported file");
        }
        auto box = walker.next();
        if (!box) {
            if (box.error().kind() == AppError::Kind::AudioInvalid) {
                return invalid("not a valid m4a file");
            }
            return base::fail(box.error());
        }
        if (!*box) {
            break;
        }
        // Stays a success for other box types and for a repeated "ftyp" or "moov", whose payloads
        // are skipped.
        base::Status read;
        if ((*box)->type == mp4::fourcc("ftyp") && !boxes.file_type) {
            read = read_into(boxes.file_type, read_at, **box, limits.file_type_box);
        } else if ((*box)->type == mp4::fourcc("moov") && !boxes.movie) {
            read = read_into(boxes.movie, read_at, **box, limits.movie_box);
        }
        if (!read) {
            return base::fail(read.error());
        }
    }
    return boxes;
}

}  // namespace quorvale::audio
