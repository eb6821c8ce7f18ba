#include "storage/m4a_duration.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/fd_io.hpp"
#include "storage/file_access.hpp"

namespace quorvale::storage {
namespace {

constexpr std::uint64_t max_moov_payload = 1024 * 1024;
constexpr int max_boxes_before_moov = 64;

std::uint32_t be32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

std::uint64_t be64(std::string_view bytes, std::size_t at) {
    return (std::uint64_t{be32(bytes, at)} << 32) | be32(bytes, at + 4);
}

struct BoxHeader {
    std::uint64_t size;    // the whole box
    std::uint64_t header;  // 8, or 16 with a 64-bit size
    std::string_view type;
};

// The box at `offset` of a region of `region_size` bytes, given the first 8 (or 16 when available) bytes.
std::optional<BoxHeader> parse_box_header(std::string_view head, std::uint64_t offset,
                                          std::uint64_t region_size) {
    const std::uint32_t size32 = be32(head, 0);
    BoxHeader box{size32, 8, head.substr(4, 4)};
    if (size32 == 0) {
        box.size = region_size - offset;
    } else if (size32 == 1) {
        if (head.size() < 16) {
            return std::nullopt;
        }
        box.size = be64(head, 8);
        box.header = 16;
    }
    if (box.size < box.header || box.size > region_size - offset) {
        return std::nullopt;
    }
    return box;
}

bool read_exactly(int fd, std::string& out, std::size_t length, std::uint64_t offset) {
    out.resize(length);
    const auto got =
        base::read_full_at(fd, std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()), offset);
    return got && *got == length;
}

std::optional<MovieTimes> parse_mvhd(std::string_view payload) {
    if (payload.empty()) {
        return std::nullopt;
    }
    std::uint64_t creation = 0;
    std::uint32_t timescale = 0;
    std::uint64_t duration = 0;
    const auto version = static_cast<unsigned char>(payload[0]);
    if (version == 1 && payload.size() >= 32) {
        creation = be64(payload, 4);
        timescale = be32(payload, 20);
        duration = be64(payload, 24);
    } else if (version == 0 && payload.size() >= 20) {
        creation = be32(payload, 4);
        timescale = be32(payload, 12);
        duration = be32(payload, 16);
    } else {
        return std::nullopt;
    }
    if (timescale == 0) {
        return std::nullopt;
    }
    const unsigned __int128 milliseconds = static_cast<unsigned __int128>(duration) * 1000 / timescale;
    if (milliseconds > UINT64_MAX) {
        return std::nullopt;
    }
    return MovieTimes{creation, static_cast<std::uint64_t>(milliseconds)};
}

}  // namespace

std::optional<MovieTimes> movie_times_in_moov(std::string_view payload) {
    std::uint64_t offset = 0;
    while (offset + 8 <= payload.size()) {
        const std::string_view head = payload.substr(offset, 16);
        const auto box = parse_box_header(head, offset, payload.size());
        if (!box) {
            return std::nullopt;
        }
        if (box->type == "mvhd") {
            return parse_mvhd(payload.substr(offset + box->header, box->size - box->header));
        }
        offset += box->size;
    }
    return std::nullopt;
}

std::optional<MovieTimes> m4a_duration(const std::filesystem::path& path) {
    auto opened = open_regular_file(path);
    if (!opened) {
        return std::nullopt;
    }
    const int fd = opened->fd.get();
    const std::uint64_t file_size = opened->facts.size;
    std::uint64_t offset = 0;
    int boxes_seen = 0;
    std::string head;
    while (offset + 8 <= file_size) {
        const std::size_t head_length = file_size - offset >= 16 ? 16 : 8;
        if (!read_exactly(fd, head, head_length, offset)) {
            return std::nullopt;
        }
        const auto box = parse_box_header(head, offset, file_size);
        if (!box) {
            return std::nullopt;
        }
        if (box->type == "moov") {
            const std::uint64_t payload_size = box->size - box->header;
            if (payload_size > max_moov_payload) {
                return std::nullopt;
            }
            std::string payload;
            if (!read_exactly(fd, payload, static_cast<std::size_t>(payload_size), offset + box->header)) {
                return std::nullopt;
            }
            return movie_times_in_moov(payload);
        }
        if (offset + box->size == file_size || ++boxes_seen >= max_boxes_before_moov) {
            return std::nullopt;
        }
        offset += box->size;
    }
    return std::nullopt;
}

}  // namespace quorvale::storage
