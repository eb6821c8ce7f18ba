#pragma once

#include <string_view>

namespace quorvale::base {

inline constexpr std::string_view product_name = "Quorvale";
// The version the program reports (About, the updater's current version).
inline constexpr std::string_view program_version = "0.11.1";
// Names the program's application-data folder.
inline constexpr std::string_view application_identifier = "app.quorvale.desktop";

}  // namespace quorvale::base
