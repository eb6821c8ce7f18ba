#include "library/snip/frozen_picture.hpp"

#include <cstdint>

namespace quorvale::library {
namespace {

constexpr std::size_t file_header_bytes = 14;
constexpr std::size_t info_header_bytes = 40;
constexpr std::size_t header_bytes = file_header_bytes + info_header_bytes;

void put_u16(char*& at, std::uint16_t value) {
    *at++ = static_cast<char>(value & 0xff);
    *at++ = static_cast<char>(value >> 8);
}

void put_u32(char*& at, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        *at++ = static_cast<char>((value >> shift) & 0xff);
    }
}

}  // namespace

std::shared_ptr<const std::string> frozen_picture(const platform::CapturedImage& image) {
    // Each row of three bytes a pixel is padded to a multiple of four bytes.
    const std::size_t row_bytes = (std::size_t{image.width} * 3 + 3) & ~std::size_t{3};
    const std::size_t pixel_bytes = row_bytes * image.height;
    auto bytes = std::make_shared<std::string>(header_bytes + pixel_bytes, '\0');
    char* at = bytes->data();
    *at++ = 'B';
    *at++ = 'M';
    put_u32(at, static_cast<std::uint32_t>(bytes->size()));
    put_u32(at, 0);  // reserved
    put_u32(at, static_cast<std::uint32_t>(header_bytes));
    put_u32(at, static_cast<std::uint32_t>(info_header_bytes));
    put_u32(at, image.width);
    // A negative height: the rows run top to bottom, as captured.
    put_u32(at, static_cast<std::uint32_t>(-static_cast<std::int64_t>(image.height)));
    put_u16(at, 1);   // planes
    put_u16(at, 24);  // bits a pixel
    put_u32(at, 0);   // no compression
    put_u32(at, static_cast<std::uint32_t>(pixel_bytes));
    put_u32(at, 2835);  // 72 dots an inch, either way
    put_u32(at, 2835);
    put_u32(at, 0);  // no palette
    put_u32(at, 0);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* from = image.rgba.data() + std::size_t{y} * image.width * 4;
        char* to = bytes->data() + header_bytes + y * row_bytes;
        for (std::uint32_t x = 0; x < image.width; ++x, from += 4) {
            // Blue, green, red.
            *to++ = static_cast<char>(from[2]);
            *to++ = static_cast<char>(from[1]);
            *to++ = static_cast<char>(from[0]);
        }
    }
    return bytes;
}

}  // namespace quorvale::library
