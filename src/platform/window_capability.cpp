/*
 * Turns the grants into a table from command to label patterns once, so that a check is one map
 * lookup followed by glob matches on the window's label.
 */
#include "platform/window_capability.hpp"

#include <fnmatch.h>

#include <algorithm>

namespace quorvale::platform {

WindowCapability::WindowCapability(const std::vector<CapabilityGrant>& grants) {
    for (const CapabilityGrant& grant : grants) {
        for (const std::string& command : grant.commands) {
            auto& patterns = table_[command];
            for (const std::string& window : grant.windows) {
                // Grants may repeat a command and window; the pattern is kept once, at its first
                // place.
                if (std::find(patterns.begin(), patterns.end(), window) == patterns.end()) {
                    patterns.push_back(window);
                }
            }
        }
    }
}

bool WindowCapability::allows(std::string_view command, std::string_view label) const {
    auto found = table_.find(command);
    if (found == table_.end()) {
        return false;
    }
    // fnmatch needs NUL-terminated text, which a string_view does not promise, hence the copy.
    const std::string subject(label);
    return std::any_of(found->second.begin(), found->second.end(), [&](const std::string& pattern) {
        return fnmatch(pattern.c_str(), subject.c_str(), 0) == 0;
    });
}

std::string command_not_allowed(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace quorvale::platform
