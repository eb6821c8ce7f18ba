#include "net/update/build_settings.hpp"

// Set by the build (cmake/deps/update.cmake) from the cache variables QUORVALE_UPDATE_SERVER and
// QUORVALE_UPDATE_PUBLIC_KEY.
#ifndef QUORVALE_UPDATE_SERVER
#define QUORVALE_UPDATE_SERVER ""
#endif
#ifndef QUORVALE_UPDATE_PUBLIC_KEY
#define QUORVALE_UPDATE_PUBLIC_KEY ""
#endif

namespace quorvale::net::update {

std::string_view built_in_update_server() {
    return QUORVALE_UPDATE_SERVER;
}
std::string_view built_in_release_key() {
    return QUORVALE_UPDATE_PUBLIC_KEY;
}

}  // namespace quorvale::net::update
