#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

// Checks of what the user types in the network settings. Each gives the value to store, or the sentence
// to show; none has a side effect.
namespace quorvale::net {

inline constexpr std::size_t max_proxy_username_bytes = 512;

// The address as stored: "scheme://host:port", without credentials (an address holding "@" is refused).
std::expected<std::string, std::string> validate_proxy_url(std::string_view text);
// The trimmed text, at most max_bytes long and free of control characters.
std::expected<std::string, std::string> validate_proxy_text(std::string_view text, std::size_t max_bytes);
// The bypass entries joined with ", ".
std::expected<std::string, std::string> validate_proxy_bypass(std::string_view text);
// The password unchanged (not trimmed).
std::expected<std::string, std::string> validate_proxy_password(std::string_view text);

}  // namespace quorvale::net
