/*
 * Writes a captured screenshot, whole or cropped, to its destination with access for the user
 * only. The full area takes a short path that copies the file without decoding it. Any other area
 * is decoded to RGBA, turned into a pixel rectangle and encoded from the same buffer. The
 * destination is opened only after decoding and the area check have succeeded, so a failure there
 * leaves an existing file untouched.
 */
#include "library/save_screenshot.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/failure.hpp"

namespace quorvale::library {
namespace {

// Frees what libpng allocated behind the image, not the png_image itself, which lives on the
// stack.
struct PngImageFree {
    void operator()(png_image* image) const { png_image_free(image); }
};

base::AppError save_failed(std::string_view reason) {
    return base::io_error(fmt::format("Could not save the screenshot: {}", reason));
}

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A picture of the screen is for this user only, whichever part of it was kept: mode 0600, also for a
// file that was there before.
constexpr mode_t shot_mode = 0600;

// Opens the destination for writing, emptying an old file. O_NOFOLLOW makes the open fail when the
// last path component is a symbolic link.
base::Result<std::unique_ptr<std::FILE, FileClose>> open_for_shot(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, shot_mode);
    // The mode given to open applies only to a file it creates, so fchmod sets it on an existing
    // one too.
    if (fd < 0 || ::fchmod(fd, shot_mode) != 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        return base::fail(base::app_error_from_errno(error));
    }
    // On success the stream owns the descriptor and closes it; on failure it is still ours to
    // close.
    std::unique_ptr<std::FILE, FileClose> file(::fdopen(fd, "wb"));
    if (!file) {
        const int error = errno;
        ::close(fd);
        return base::fail(base::app_error_from_errno(error));
    }
    return file;
}

}  // namespace

base::Status save_screenshot(const std::filesystem::path& captured_png, const SnipArea& area,
                             const std::filesystem::path& destination) {
    // The area is in fractions of the image, so a width and height of 1 from the origin mean all
    // of it.
    if (area.x == 0 && area.y == 0 && area.w == 1 && area.h == 1) {
        std::error_code error;
        std::filesystem::copy_file(captured_png, destination,
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error) {
            return base::fail(base::app_error_from_io(error));
        }
        // copy_file does not give the copy this mode, so it is set explicitly afterwards.
        std::filesystem::permissions(destination, static_cast<std::filesystem::perms>(shot_mode),
                                     std::filesystem::perm_options::replace, error);
        if (error) {
            return base::fail(base::app_error_from_io(error));
        }
        return {};
    }

    png_image image;
    // libpng's simplified API needs a zeroed structure with its version set before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    const std::unique_ptr<png_image, PngImageFree> reading(&image);
    if (!png_image_begin_read_from_file(&image, captured_png.c_str())) {
        return base::fail(save_failed(image.message));
    }
    // Set after the header is read and before the size macros, which derive the stride and buffer
    // size from it: four bytes per pixel.
    image.format = PNG_FORMAT_RGBA;
    const std::size_t stride = PNG_IMAGE_ROW_STRIDE(image);
    std::vector<png_byte> pixels(PNG_IMAGE_BUFFER_SIZE(image, stride));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), static_cast<png_int_32>(stride), nullptr)) {
        return base::fail(save_failed(image.message));
    }
    const std::optional<PixelRect> rect = area_to_pixels(area, image.width, image.height);
    if (!rect) {
        return base::fail(base::io_error("The screenshot area is empty"));
    }

    png_image cropped;
    std::memset(&cropped, 0, sizeof cropped);
    cropped.version = PNG_IMAGE_VERSION;
    cropped.width = rect->width;
    cropped.height = rect->height;
    cropped.format = PNG_FORMAT_RGBA;
    const std::unique_ptr<png_image, PngImageFree> writing(&cropped);
    // Address of the crop's top left pixel. With an image 100 pixels wide the stride is 400, so
    // top 2 and left 10 start at byte 840.
    const png_byte* first = pixels.data() + rect->top * stride + rect->left * 4;
    auto file = TRY(open_for_shot(destination));
    // The cropped rows are read in place from the full image: its stride, the crop's width.
    const bool written = png_image_write_to_stdio(&cropped, file.get(), 0, first,
                                                  static_cast<png_int_32>(stride), nullptr) != 0;
    // Closed by hand because buffered data may fail to reach the disk only now, and the deleter
    // would drop that result. The release prevents a second close.
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed) {
        // A partly written picture is not left behind. The message is libpng's when encoding
        // failed, and a general I/O error when only the close did.
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
        return base::fail(save_failed(written ? std::strerror(EIO) : cropped.message));
    }
    return {};
}

}  // namespace quorvale::library
