#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/known_folders.hpp"

namespace quorvale::platform {

// What the XDG base and user directories are resolved from.
struct XdgEnvironment {
    std::optional<std::filesystem::path> home;
    // $XDG_CONFIG_HOME as set; a relative value is ignored, as the base-directory rules say.
    std::optional<std::filesystem::path> config_home;
    // $XDG_DATA_HOME and $XDG_RUNTIME_DIR, likewise absolute only.
    std::optional<std::filesystem::path> data_home = std::nullopt;
    std::optional<std::filesystem::path> runtime_dir = std::nullopt;

    // The process's own: $HOME (else the password database), $XDG_CONFIG_HOME, $XDG_DATA_HOME and
    // $XDG_RUNTIME_DIR.
    static XdgEnvironment from_process();
};

// The value of one entry of "user-dirs.dirs" (for example XDG_DOCUMENTS_DIR): a quoted "$HOME/..." or
// absolute path; the last assignment counts. None when the text has no usable entry of that name.
std::optional<std::filesystem::path> user_dir_entry(std::string_view user_dirs_text, std::string_view name,
                                                    const std::filesystem::path& home);

// Known folders by the XDG rules: configuration in $XDG_CONFIG_HOME (default ~/.config), Documents and
// Downloads from "user-dirs.dirs" in it (default ~/Documents and ~/Downloads), the profile is $HOME, local
// data in $XDG_DATA_HOME (default ~/.local/share), the runtime folder in $XDG_RUNTIME_DIR (no default).
class XdgKnownFolders final : public KnownFolders {
public:
    explicit XdgKnownFolders(XdgEnvironment environment) : environment_(std::move(environment)) {}

    std::optional<std::filesystem::path> documents() const override;
    std::optional<std::filesystem::path> roaming_app_data() const override;
    std::optional<std::filesystem::path> downloads() const override;
    std::optional<std::filesystem::path> profile() const override;
    std::optional<std::filesystem::path> local_app_data() const override;
    std::optional<std::filesystem::path> runtime() const override;

private:
    std::optional<std::filesystem::path> user_dir(std::string_view name, std::string_view fallback) const;

    XdgEnvironment environment_;
};

}  // namespace quorvale::platform
