#pragma once

#include <string_view>

namespace quorvale::base {

// Names the program's application-data folder.
inline constexpr std::string_view application_identifier = "app.quorvale.desktop";

}  // namespace quorvale::base
