#pragma once

#include <string_view>

namespace quorvale::net {

// The base address (https://host[/path]) of the site that publishes this build's downloads and bill of
// materials, given when the program was built; empty when the build was made without one.
std::string_view built_in_download_site();

}  // namespace quorvale::net
