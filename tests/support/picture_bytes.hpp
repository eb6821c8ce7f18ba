#pragma once

#include <string_view>

#include "support/png_files.hpp"

namespace quorvale::testing {

// Decodes a picture held in memory with the system's image loaders (gdk-pixbuf), an encoder's independent
// peer, to RGBA; an empty picture when they cannot read it.
RgbaPicture decode_picture(std::string_view bytes);

}  // namespace quorvale::testing
