#include "net/download_site.hpp"

// Set by the build (cmake/deps/downloads.cmake) from the cache variable QUORVALE_DOWNLOAD_SITE.
#ifndef QUORVALE_DOWNLOAD_SITE
#define QUORVALE_DOWNLOAD_SITE ""
#endif

namespace quorvale::net {

std::string_view built_in_download_site() {
    return QUORVALE_DOWNLOAD_SITE;
}

}  // namespace quorvale::net
