#pragma once

#include <string>
#include <string_view>

// The sentences shown when a typed or stored proxy setting is refused.
namespace quorvale::net::proxy_message {

inline constexpr std::string_view example_address = "http://proxy.example.com:8080";
// The address is empty, too long, or holds whitespace or a control character.
inline constexpr std::string_view address_missing =
    "Enter the proxy's address, such as http://proxy.example.com:8080";
// The scheme is not one the program speaks; the scheme as typed goes in.
std::string unsupported_scheme(std::string_view scheme);
inline constexpr std::string_view has_path = "Enter only the proxy's address and port, without a path";
inline constexpr std::string_view bad_host = "The proxy's address is not valid";
inline constexpr std::string_view bad_port = "The proxy's port must be a number from 1 to 65535";
inline constexpr std::string_view bad_user_info = "The proxy's username or password is not valid";
inline constexpr std::string_view credentials_in_address =
    "Put the username and password in their own fields, not in the address";
inline constexpr std::string_view bad_text = "Too long, or has characters a proxy setting can't hold";
inline constexpr std::string_view bad_bypass = "The list is too long, or has characters it can't hold";
inline constexpr std::string_view bad_password =
    "The password is too long, or has characters a proxy setting can't hold";

}  // namespace quorvale::net::proxy_message
