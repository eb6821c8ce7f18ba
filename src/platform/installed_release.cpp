/*
 * Works out from an executable's path how the program is installed and where its companions lie. A
 * release installation is a prefix with a folder of release trees and a link to one of them;
 * find_installation recognises it by walking up from the canonical program path, and the other
 * functions build on its answer or fall back to plain folder checks.
 */
#include "platform/installed_release.hpp"

namespace quorvale::platform {
namespace {

namespace fs = std::filesystem;

// A missing or unreadable path counts as no file instead of throwing.
bool is_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}  // namespace

std::optional<fs::path> linked_tree(const Installation& installation, std::string_view link) {
    std::error_code error;
    const fs::path path = installation.prefix / link;
    // Looks at the link itself, not its target, so a real folder of that name is refused.
    if (!fs::is_symlink(fs::symlink_status(path, error))) {
        return std::nullopt;
    }
    const fs::path tree = fs::canonical(path, error);
    // The target must lie directly in the releases folder. Its path is canonical, so the prefix
    // must be too, or equal folders would compare as different.
    if (error || tree.parent_path() != installation.prefix / releases_folder) {
        return std::nullopt;
    }
    return tree;
}

std::optional<Installation> find_installation(const fs::path& executable) {
    std::error_code error;
    const fs::path program = fs::canonical(executable, error);
    if (error) {
        return std::nullopt;
    }
    Installation installation;
    installation.running_tree = program.parent_path().parent_path();
    // Going up two levels only assumes the layout; joining the tree and program_in_tree again
    // proves it.
    if (program != installation.running_tree / program_in_tree ||
        installation.running_tree.parent_path().filename() != releases_folder) {
        return std::nullopt;
    }
    installation.prefix = installation.running_tree.parent_path().parent_path();
    // A missing link gives none, which also differs from the tree, so both that and a link to
    // another release end here.
    if (linked_tree(installation, current_link) != installation.running_tree) {
        return std::nullopt;
    }
    return installation;
}

// Goes through the link rather than the running tree, so the path stays valid when the link moves
// to another release.
fs::path current_program(const Installation& installation) {
    return installation.prefix / current_link / program_in_tree;
}

fs::path lasting_program_path(const fs::path& executable) {
    const std::optional<Installation> installation = find_installation(executable);
    return installation ? current_program(*installation) : executable;
}

std::optional<fs::path> helper_program(const fs::path& executable, std::string_view name) {
    if (!executable.has_parent_path()) {
        return std::nullopt;
    }
    const fs::path folder = executable.parent_path();
    // A helper beside the program wins; otherwise /usr/bin/app leads to /usr/libexec/quorvale.
    if (fs::path beside = folder / name; is_file(beside)) {
        return beside;
    }
    if (folder.filename() == "bin") {
        if (fs::path installed = folder.parent_path() / "libexec" / "quorvale" / name; is_file(installed)) {
            return installed;
        }
    }
    return std::nullopt;
}

bool in_system_install(const fs::path& executable) {
    const fs::path folder = executable.parent_path();
    std::error_code error;
    // A release installation is ruled out first, as its program may also sit in a bin folder.
    return folder.filename() == "bin" && !find_installation(executable) &&
           fs::is_directory(folder.parent_path() / "share" / "quorvale", error);
}

}  // namespace quorvale::platform
