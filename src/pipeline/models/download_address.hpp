#pragma once

#include <string>
#include <string_view>

namespace quorvale::pipeline {

// An https address in lower case with its host written out, without credentials or a fragment; a query is
// the host's own business.
bool is_download_address(const std::string& url);

// What is_download_address asks of curl's URL parser, which opens libcurl: it is asked only about an
// address that is not plainly one.
bool parsed_download_address(const std::string& url);

// "https://", a host name of dot-separated labels of lower-case letters, digits and hyphens whose last label
// starts with a letter, and nothing or a path and a query of letters, digits and "/._~-" ("=&" in the
// query too): an address that curl's parser always takes, without a user. Reading the manifest at start-up
// then opens no libcurl.
bool plainly_download_address(std::string_view url);

}  // namespace quorvale::pipeline
