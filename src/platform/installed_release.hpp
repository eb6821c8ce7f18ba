#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvale::platform {

// An installed copy of the program that updates itself, laid out as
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
inline constexpr std::string_view releases_folder = "releases";
inline constexpr std::string_view current_link = "current";
inline constexpr std::string_view previous_link = "previous";

// The installation that the running program belongs to: none for a program that runs from a build folder,
// from a system-wide install, or from any tree that "current" does not name.
std::optional<Installation> find_installation(const std::filesystem::path& executable);

// The tree a link of the prefix names, when it names one under releases/.
std::optional<std::filesystem::path> linked_tree(const Installation& installation, std::string_view link);

// The program that "current" starts.
std::filesystem::path current_program(const Installation& installation);

// The path that keeps starting this program after updates: "current"'s program for an installed release,
// else the executable itself.
std::filesystem::path lasting_program_path(const std::filesystem::path& executable);

// A program installed with this one (see "quorvale-whisper"): beside the executable, as in a build folder,
// else in <prefix>/libexec/quorvale of the <prefix>/bin the executable lies in. None when neither is a file.
std::optional<std::filesystem::path> helper_program(const std::filesystem::path& executable,
                                                    std::string_view name);

// Whether the executable is <prefix>/bin/quorvale of a system-wide install (`cmake --install` or the
// Debian package), told by the resource folder <prefix>/share/quorvale beside it. Such a copy belongs to
// the package manager, which updates it.
bool in_system_install(const std::filesystem::path& executable);

}  // namespace quorvale::platform
