/*
 * Converts server pixels to 8-bit RGBA along one of two paths. The common 32-bit layout only has
 * its bytes reordered; any other is assembled into a number by read_pixel and split by one Channel
 * for each colour. The conversion checks nothing itself, so a layout must pass
 * pixel_layout_supported first. Strides are in bytes and separate from the width, so source rows
 * may be padded and the target may be part of a larger picture.
 */
#include "platform/linux/x11_pixels.hpp"

#include <bit>
#include <cstring>

namespace quorvale::platform {
namespace {

struct Channel {
    std::uint32_t mask;
    int shift;
    int bits;

    // The mask's set bits are taken to be contiguous: 0x07e0 gives shift 5 and 6 bits.
    explicit Channel(std::uint32_t m) : mask(m), shift(std::countr_zero(m)), bits(std::popcount(m)) {}

    std::uint8_t value(std::uint32_t pixel) const {
        const std::uint32_t raw = (pixel & mask) >> shift;
        // Wider channels lose their low bits: 1023 of 10 bits becomes 1023 >> 2 = 255.
        if (bits >= 8) {
            return static_cast<std::uint8_t>(raw >> (bits - 8));
        }
        const std::uint32_t full = (1u << bits) - 1;
        // Adding full / 2 rounds to nearest. For 5 bits full is 31, so 16 becomes (4080 + 15) / 31
        // = 132, where plain division gives 131; 31 becomes 255.
        return static_cast<std::uint8_t>((raw * 255 + full / 2) / full);
    }
};

std::uint32_t read_pixel(const std::uint8_t* at, int bytes, bool most_significant_first) {
    std::uint32_t pixel = 0;
    for (int i = 0; i < bytes; ++i) {
        // Bytes are taken from the most significant down: 0x34 0x12 reads as 0x1234, or as 0x3412
        // when the most significant comes first.
        const int byte = most_significant_first ? i : bytes - 1 - i;
        pixel = (pixel << 8) | at[byte];
    }
    return pixel;
}

bool is_common_layout(const PixelLayout& layout) {
    return layout.bits_per_pixel == 32 && !layout.most_significant_first && layout.red_mask == 0xff0000 &&
           layout.green_mask == 0x00ff00 && layout.blue_mask == 0x0000ff;
}

}  // namespace

bool pixel_layout_supported(const PixelLayout& layout) {
    const std::uint8_t bits = layout.bits_per_pixel;
    // Whole bytes, at most four, are what read_pixel can step through and hold. A zero mask would
    // leave Channel dividing by zero.
    return (bits == 8 || bits == 16 || bits == 24 || bits == 32) && layout.red_mask != 0 &&
           layout.green_mask != 0 && layout.blue_mask != 0;
}

void pixels_to_rgba(const std::uint8_t* source, std::size_t source_stride, const PixelLayout& layout,
                    std::uint32_t width, std::uint32_t height, std::uint8_t* target,
                    std::size_t target_stride) {
    if (is_common_layout(layout)) {
        // Blue, green, red, unused in memory: what almost every 24-bit server sends.
        for (std::uint32_t row = 0; row < height; ++row) {
            const std::uint8_t* in = source + row * source_stride;
            std::uint8_t* out = target + row * target_stride;
            if constexpr (std::endian::native == std::endian::little) {
                // A pixel a word, red and blue swapped by shifts and masks, which the compiler vectorises.
                for (std::uint32_t column = 0; column < width; ++column) {
                    std::uint32_t pixel = 0;
                    std::memcpy(&pixel, in + std::size_t{column} * 4, 4);
                    // 0x00112233 becomes 0xff332211, which lies in little-endian memory as 11 22
                    // 33 ff.
                    const std::uint32_t rgba =
                        ((pixel >> 16) & 0xffU) | (pixel & 0xff00U) | ((pixel & 0xffU) << 16) | 0xff000000U;
                    std::memcpy(out + std::size_t{column} * 4, &rgba, 4);
                }
            } else {
                for (std::uint32_t column = 0; column < width; ++column, in += 4, out += 4) {
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                    out[3] = 255;
                }
            }
        }
        return;
    }
    const Channel red(layout.red_mask);
    const Channel green(layout.green_mask);
    const Channel blue(layout.blue_mask);
    const int bytes = layout.bits_per_pixel / 8;
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint8_t* in = source + row * source_stride;
        std::uint8_t* out = target + row * target_stride;
        for (std::uint32_t column = 0; column < width; ++column, in += bytes, out += 4) {
            const std::uint32_t pixel = read_pixel(in, bytes, layout.most_significant_first);
            out[0] = red.value(pixel);
            out[1] = green.value(pixel);
            out[2] = blue.value(pixel);
            out[3] = 255;
        }
    }
}

}  // namespace quorvale::platform
