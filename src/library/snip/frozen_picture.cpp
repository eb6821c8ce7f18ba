/*
 * Encodes a captured screen to PNG bytes in memory, shared read-only; encoding failures pass
 * through.
 */
#include "library/snip/frozen_picture.hpp"

namespace quorvale::library {

base::Result<std::shared_ptr<const std::string>> frozen_picture(const platform::CapturedImage& image) {
    return std::make_shared<const std::string>(TRY(encode_png(image, frozen_picture_encoding)));
}

}  // namespace quorvale::library
