/*
 * Steps through the length-prefixed boxes of an MP4 region and reads fields out of them. next()
 * fetches a header at the current offset through the read callback, checks the box size against
 * what is left of the region, and moves the offset behind the whole box. The in-memory constructor
 * wraps a span in such a callback, so find_box() uses the same walk as a reader of a file. Box
 * offsets count from the start of the walked region, so payload_in() and read_payload() need the
 * same bytes or reader that the walker had.
 */
#include "audio/mp4/box_walker.hpp"

#include <array>
#include <cstring>

#include "base/failure.hpp"

namespace quorvale::audio::mp4 {
namespace {

// The first byte is the most significant: 00 00 01 02 gives 258. Callers pass at most 8 bytes, as
// more would shift the leading ones out.
std::uint64_t big_endian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (std::uint8_t byte : bytes) {
        value = (value << 8) | byte;
    }
    return value;
}

std::unexpected<base::AppError> malformed(std::string text) {
    return base::fail(base::AppError::Kind::AudioInvalid, std::move(text));
}

}  // namespace

BoxWalker::BoxWalker(ReadAt read_at, std::uint64_t region_size, Tail tail)
    : read_at_(std::move(read_at)), region_size_(region_size), tail_(tail) {}

BoxWalker::BoxWalker(std::span<const std::uint8_t> bytes, Tail tail)
    : BoxWalker(
          [bytes](std::uint64_t offset, std::span<std::uint8_t> into) -> base::Status {
              // The walker only asks for bytes inside the region.
              std::memcpy(into.data(), bytes.data() + offset, into.size());
              return {};
          },
          bytes.size(), tail) {}

bool BoxWalker::at_end() const {
    // next() keeps offset_ at or below region_size_, so this cannot wrap.
    const std::uint64_t rest = region_size_ - offset_;
    return rest == 0 || (tail_ == Tail::padding && rest < 8);
}

base::Result<std::optional<BoxHeader>> BoxWalker::next() {
    if (at_end()) {
        return std::nullopt;
    }
    const std::uint64_t rest = region_size_ - offset_;
    if (rest < 8) {
        return malformed("truncated box header");
    }
    std::array<std::uint8_t, 16> head{};
    // With 8 to 15 bytes left only the short header is read, which keeps the read inside the
    // region.
    const std::span<std::uint8_t> header(head.data(), rest >= 16 ? 16 : 8);
    TRY(read_at_(offset_, header));
    BoxHeader box;
    box.offset = offset_;
    box.header_size = 8;
    box.size = big_endian(header.first(4));
    std::memcpy(box.type.data(), head.data() + 4, 4);
    if (box.size == 1) {
        if (header.size() < 16) {
            return malformed("truncated box header");
        }
        box.size = big_endian(header.subspan(8, 8));
        box.header_size = 16;
    } else if (box.size == 0) {
        // Size 0 stands for a box that reaches to the end of the region.
        box.size = rest;
    }
    // A size below the header's would make payload_size() wrap. Comparing with rest instead of
    // adding to the offset cannot overflow, even for a huge 64-bit size.
    if (box.size < box.header_size || box.size > rest) {
        return malformed("box size out of range");
    }
    offset_ += box.size;
    return box;
}

std::span<const std::uint8_t> payload_in(std::span<const std::uint8_t> bytes, const BoxHeader& box) {
    return bytes.subspan(static_cast<std::size_t>(box.payload_offset()),
                         static_cast<std::size_t>(box.payload_size()));
}

base::Result<std::vector<std::uint8_t>> read_payload(const ReadAt& read_at, const BoxHeader& box) {
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(box.payload_size()));
    TRY(read_at(box.payload_offset(), payload));
    return payload;
}

base::Result<std::optional<std::span<const std::uint8_t>>> find_box(std::span<const std::uint8_t> container,
                                                                    const FourCc& type) {
    BoxWalker walker(container);
    while (true) {
        auto box = TRY(walker.next());
        if (!box) {
            return std::nullopt;
        }
        if (box->type == type) {
            return payload_in(container, *box);
        }
    }
}

std::optional<MovieHeader> parse_movie_header(std::span<const std::uint8_t> payload) {
    if (payload.empty()) {
        return std::nullopt;
    }
    MovieHeader header;
    header.version = payload[0];
    if (header.version == 1) {
        // The duration is the last field read and ends at byte 24 + 8 = 32; with the 4-byte times
        // of the other layout it ends at 16 + 4 = 20.
        if (payload.size() < 32) {
            return std::nullopt;
        }
        header.creation_time = big_endian(payload.subspan(4, 8));
        header.timescale = static_cast<std::uint32_t>(big_endian(payload.subspan(20, 4)));
        header.duration = big_endian(payload.subspan(24, 8));
    } else {
        if (payload.size() < 20) {
            return std::nullopt;
        }
        header.creation_time = big_endian(payload.subspan(4, 4));
        header.timescale = static_cast<std::uint32_t>(big_endian(payload.subspan(12, 4)));
        header.duration = big_endian(payload.subspan(16, 4));
    }
    return header;
}

}  // namespace quorvale::audio::mp4
