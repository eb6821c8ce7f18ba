#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::platform {

// One grant: the shell commands that the pages of the windows matching any of the label patterns
// (globs) may call.
struct CapabilityGrant {
    std::string identifier;
    std::vector<std::string> windows;
    std::vector<std::string> commands;
};

// Which of the shell's own commands each window's page may call, resolved from the grants: for each
// allowed command, the label patterns that may call it. Every command not in the table is refused. The
// program's own commands are not part of it. Read-only once built, so any thread may ask.
class WindowCapability {
public:
    WindowCapability() = default;
    explicit WindowCapability(const std::vector<CapabilityGrant>& grants);

    bool allows(std::string_view command, std::string_view label) const;
    // The resolved table, command by command in byte order.
    const std::map<std::string, std::vector<std::string>, std::less<>>& table() const { return table_; }

private:
    std::map<std::string, std::vector<std::string>, std::less<>> table_;
};

// The text a refused shell command is rejected with.
std::string command_not_allowed(std::string_view command);

}  // namespace quorvale::platform
