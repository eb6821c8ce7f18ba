#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "net/update/update_service.hpp"
#include "platform/installed_release.hpp"

namespace quorvale::net::update {

// The installation is the platform's (platform/installed_release.hpp); the updater installs into it.
using platform::Installation;
using platform::find_installation;
using platform::current_program;

// Unpacks the package (a tar archive of a whole tree) as releases/<version>, checks that it holds the
// program, links "previous" to the running tree and switches "current" to the new one. Until the switch
// nothing that starts the program has changed; a failure before it removes what was unpacked.
ServiceResult<void> install_tree(const Installation& installation, std::span<const std::uint8_t> package,
                                 std::string_view version);

// Run once the program has started from "current": removes the tree that "previous" names, and the link.
void discard_previous_tree(const Installation& installation);

}  // namespace quorvale::net::update
