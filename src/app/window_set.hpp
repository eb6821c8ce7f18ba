#pragma once

#include <span>
#include <string_view>

#include "platform/window_entry.hpp"

namespace quorvale::app {

// The labels by which the program's windows are found.
namespace window_label {
inline constexpr std::string_view main = "main";
inline constexpr std::string_view settings = "settings";
inline constexpr std::string_view welcome = "welcome";
inline constexpr std::string_view popup = "popup";
inline constexpr std::string_view pill = "pill";
inline constexpr std::string_view snip = "snip";
}  // namespace window_label

// The six windows in their order: main, settings, welcome, popup, pill, snip. None is created by the shell
// itself, and each starts hidden.
std::span<const platform::WindowEntry> window_set();

// The entry with the label, or null.
const platform::WindowEntry* window_set_entry(std::string_view label);

}  // namespace quorvale::app
