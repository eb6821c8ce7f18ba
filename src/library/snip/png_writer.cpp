#include "library/snip/png_writer.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "base/fd_io.hpp"
#include "library/snip/png_bands.hpp"
#include "platform/unique_fd.hpp"

namespace quorvale::library {
namespace {

// Collects the encoder's output and writes it to the file 8 KiB at a time.
struct BufferedFile {
    int fd = -1;
    std::array<char, 8192> buffer{};
    std::size_t used = 0;
    std::error_code error;

    bool flush() {
        if (used > 0 && !error) {
            error = base::write_all(fd, std::string_view(buffer.data(), used));
        }
        used = 0;
        return !error;
    }
};

// What the encoder reports when it stops. Reasons of the file's own are kept in BufferedFile::error.
struct EncodeFailure {
    std::string message;
};

void write_to_file(png_structp png, png_bytep data, png_size_t length) {
    BufferedFile& file = *static_cast<BufferedFile*>(png_get_io_ptr(png));
    while (length > 0) {
        const std::size_t room = file.buffer.size() - file.used;
        const std::size_t take = length < room ? length : room;
        std::copy_n(reinterpret_cast<const char*>(data), take, file.buffer.data() + file.used);
        file.used += take;
        data += take;
        length -= take;
        if (file.used == file.buffer.size() && !file.flush()) {
            png_error(png, "write failed");  // the file keeps the reason
        }
    }
}

void flush_file(png_structp png) {
    if (!static_cast<BufferedFile*>(png_get_io_ptr(png))->flush()) {
        png_error(png, "write failed");
    }
}

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    auto* failure = static_cast<EncodeFailure*>(png_get_error_ptr(png));
    failure->message = message != nullptr ? message : "unknown error";
    std::longjmp(png_jmpbuf(png), 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// The libpng calls, in a frame that holds only plain values: an encoder error jumps back here, and a
// jump must not cross anything with a destructor.
bool encode(png_structp png, png_infop info, const platform::CapturedImage& image,
            const PngEncoding& encoding, bool without_alpha) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_IHDR(png, info, image.width, image.height, 8,
                 without_alpha ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, encoding.zlib_level);
    png_set_compression_strategy(png, zlib_strategy(encoding.strategy));
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, info);
    if (without_alpha) {
        // The rows keep their four bytes a pixel; libpng leaves the fourth out.
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    }
    const std::size_t stride = std::size_t{image.width} * 4;
    for (std::uint32_t row = 0; row < image.height; ++row) {
        png_write_row(png, image.rgba.data() + row * stride);
    }
    png_write_end(png, nullptr);
    return true;
}

class PngWriteStruct {
public:
    explicit PngWriteStruct(EncodeFailure* failure)
        : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, on_png_error, on_png_warning)),
          info_(png_ != nullptr ? png_create_info_struct(png_) : nullptr) {}
    ~PngWriteStruct() { png_destroy_write_struct(&png_, &info_); }
    PngWriteStruct(const PngWriteStruct&) = delete;
    PngWriteStruct& operator=(const PngWriteStruct&) = delete;

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_;
    png_infop info_;
};

// Whether every alpha byte is 255: the pixels are ANDed two at a time, with no early way out, so that
// the loop stays simple enough to vectorise; the alpha bytes of the result tell.
bool every_pixel_opaque(const std::vector<std::uint8_t>& rgba) {
    std::uint64_t all = ~std::uint64_t{0};
    std::size_t at = 0;
    for (; at + 8 <= rgba.size(); at += 8) {
        std::uint64_t pixels = 0;
        std::memcpy(&pixels, rgba.data() + at, 8);
        all &= pixels;
    }
    std::array<std::uint8_t, 8> bytes{};
    std::memcpy(bytes.data(), &all, 8);
    std::uint8_t alpha = bytes[3] & bytes[7];
    for (at += 3; at < rgba.size(); at += 4) {
        alpha &= rgba[at];
    }
    return alpha == 255;
}

base::AppError save_failed(std::string_view reason) {
    return base::io_error(fmt::format("Could not save the screenshot: {}", reason));
}

void put_u32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// The signature and the header chunk, as libpng writes them.
std::vector<std::uint8_t> png_head(const platform::CapturedImage& image, bool without_alpha) {
    std::vector<std::uint8_t> head{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put_u32(head, 13);
    const std::size_t type = head.size();
    head.insert(head.end(), {'I', 'H', 'D', 'R'});
    put_u32(head, image.width);
    put_u32(head, image.height);
    // 8 bits a sample, the colour type, then deflate, the standard filters and no interlacing.
    head.insert(head.end(), {8, static_cast<std::uint8_t>(without_alpha ? 2 : 6), 0, 0, 0});
    put_u32(head,
            static_cast<std::uint32_t>(crc32(0, head.data() + type, static_cast<uInt>(head.size() - type))));
    return head;
}

constexpr std::array<std::uint8_t, 12> png_end{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

// A fixed filter is the same on every row, so bands of rows are filtered and deflated apart, in parallel.
// `put` takes the PNG's bytes in order.
template <typename Put>
base::Status encode_banded(const platform::CapturedImage& image, const PngEncoding& encoding,
                           bool without_alpha, const Put& put) {
    auto chunks = TRY(deflate_png_bands(image, encoding, without_alpha));
    TRY(put(png_head(image, without_alpha)));
    for (const auto& chunk : chunks) {
        TRY(put(chunk));
    }
    return put(png_end);
}

base::Status write_banded(int fd, const platform::CapturedImage& image, const PngEncoding& encoding,
                          bool without_alpha) {
    return encode_banded(image, encoding, without_alpha,
                         [fd](std::span<const std::uint8_t> bytes) -> base::Status {
                             if (const std::error_code error = base::write_all(fd, bytes)) {
                                 return base::fail(save_failed(error.message()));
                             }
                             return {};
                         });
}

bool has_pixels(const platform::CapturedImage& image) {
    return image.width != 0 && image.height != 0 &&
           image.rgba.size() == std::size_t{image.width} * image.height * 4;
}

// libpng's own adaptive filter chooses each row's filter from the row before, so it runs in one stream.
base::Status write_with_libpng(int fd, const platform::CapturedImage& image, const PngEncoding& encoding,
                               bool without_alpha) {
    EncodeFailure failure;
    PngWriteStruct writer(&failure);
    if (writer.png() == nullptr || writer.info() == nullptr) {
        return base::fail(save_failed("out of memory"));
    }
    BufferedFile file;
    file.fd = fd;
    png_set_write_fn(writer.png(), &file, write_to_file, flush_file);
    if (!encode(writer.png(), writer.info(), image, encoding, without_alpha) || !file.flush()) {
        return base::fail(save_failed(file.error ? file.error.message() : failure.message));
    }
    return {};
}

}  // namespace

base::Status write_png_file(const std::filesystem::path& path, const platform::CapturedImage& image,
                            const PngEncoding& encoding) {
    if (!has_pixels(image)) {
        return base::fail(save_failed("the image has no pixels"));
    }
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        return base::fail(base::app_error_from_errno(errno));
    }
    // An old file keeps its mode through O_TRUNC: the screen's pixels are for this user only.
    if (::fchmod(fd.get(), 0600) != 0) {
        return base::fail(base::app_error_from_errno(errno));
    }
    const bool without_alpha = encoding.opaque_without_alpha && every_pixel_opaque(image.rgba);
    if (encoding.filter != PngEncoding::Filter::adaptive) {
        TRY(write_banded(fd.get(), image, encoding, without_alpha));
    } else {
        TRY(write_with_libpng(fd.get(), image, encoding, without_alpha));
    }
    if (const int closed = fd.close_checked(); closed != 0) {
        return base::fail(save_failed(std::error_code(closed, std::generic_category()).message()));
    }
    return {};
}

base::Result<std::string> encode_png(const platform::CapturedImage& image, const PngEncoding& encoding) {
    if (!has_pixels(image) || encoding.filter == PngEncoding::Filter::adaptive) {
        return base::fail(save_failed(has_pixels(image) ? "no fixed filter" : "the image has no pixels"));
    }
    std::string bytes;
    TRY(encode_banded(image, encoding, encoding.opaque_without_alpha && every_pixel_opaque(image.rgba),
                      [&bytes](std::span<const std::uint8_t> part) -> base::Status {
                          bytes.append(reinterpret_cast<const char*>(part.data()), part.size());
                          return {};
                      }));
    return bytes;
}

}  // namespace quorvale::library
