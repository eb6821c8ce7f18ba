#pragma once

#include <string_view>

namespace quorvale::net::update {

// The update server's base address and the release key given when the program was built; empty when the
// build was made without them.
std::string_view built_in_update_server();
std::string_view built_in_release_key();

}  // namespace quorvale::net::update
