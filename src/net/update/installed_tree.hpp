#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "net/update/update_service.hpp"

namespace quorvale::net::update {

// An installed copy of the program, laid out as
//
//   <prefix>/current  -> releases/<version>   the tree that starts (a relative link)
//   <prefix>/previous -> releases/<version>   the tree before the last update, kept until the new one has
//                                             started once
//   <prefix>/releases/<version>/bin/quorvale  the program, with the rest of its tree around it
//
// An update unpacks beside the trees and switches "current" in one rename.
struct Installation {
    std::filesystem::path prefix;
    std::filesystem::path running_tree;

    friend bool operator==(const Installation&, const Installation&) = default;
};

inline constexpr std::string_view program_in_tree = "bin/quorvale";

// The installation that the running program belongs to: none for a program that runs from a build folder,
// or from any tree that "current" does not name.
std::optional<Installation> find_installation(const std::filesystem::path& executable);

// Unpacks the package (a tar archive of a whole tree) as releases/<version>, checks that it holds the
// program, links "previous" to the running tree and switches "current" to the new one. Until the switch
// nothing that starts the program has changed; a failure before it removes what was unpacked.
ServiceResult<void> install_tree(const Installation& installation, std::span<const std::uint8_t> package,
                                 std::string_view version);

// Run once the program has started from "current": removes the tree that "previous" names, and the link.
void discard_previous_tree(const Installation& installation);

// The program that "current" starts.
std::filesystem::path current_program(const Installation& installation);

}  // namespace quorvale::net::update
