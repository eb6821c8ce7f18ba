#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace quorvale::platform {

// Start at login through an XDG autostart entry: "quorvale.desktop" in $XDG_CONFIG_HOME/autostart
// (default ~/.config/autostart), starting this program with no arguments: an installed release through its
// "current" link, any other copy by its own path.
//
// Threading: no state beyond the folder; the file system serialises concurrent calls well enough.
class XdgAutostart {
public:
    XdgAutostart();
    // For tests: the autostart folder and the program it starts.
    XdgAutostart(std::filesystem::path folder, std::filesystem::path program);

    base::Result<bool> enabled() const;
    base::Status set(bool enabled) const;

    std::filesystem::path entry_file() const { return folder_ / "quorvale.desktop"; }

private:
    std::filesystem::path folder_;
    std::optional<std::filesystem::path> program_;
};

// The autostart entry's text for a program path.
std::string autostart_entry(const std::filesystem::path& program);

}  // namespace quorvale::platform
