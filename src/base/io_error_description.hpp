#pragma once

#include <string_view>

#include "base/io_error_kind.hpp"

namespace quorvale::base {

// The short lower-case description of a kind used in user messages ("entity not found", ...).
std::string_view io_error_kind_description(IoErrorKind kind);

}  // namespace quorvale::base
