#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::net::update {

// A release version "1.2.3", optionally with a pre-release part ("1.2.3-beta.2") and build metadata
// ("+linux"), which does not count in the order.
struct ReleaseVersion {
    std::vector<std::uint64_t> numbers;  // 1 to 4 parts
    std::vector<std::string> prerelease;
};

std::optional<ReleaseVersion> parse_release_version(std::string_view text);

// Semantic-version precedence; missing numeric parts count as 0 ("1.2" == "1.2.0").
bool is_newer(const ReleaseVersion& candidate, const ReleaseVersion& running);

}  // namespace quorvale::net::update
