/*
 * Installs a release beside the running one and switches to it by moving links. The package is
 * unpacked into a hidden staging folder, checked for the program and renamed to its version's
 * folder; only then do the "previous" and "current" links change. That order keeps the current
 * link on the old tree until the new one is complete. Once the new version runs,
 * discard_previous_tree clears away the fallback. Trees are removed through remove_tree, which
 * spares the running one.
 */
#include "net/update/installed_tree.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "base/failure.hpp"
#include "base/io_error_kind.hpp"
#include "net/update/tar_reader.hpp"
#include "net/update/tree_unpack.hpp"

namespace quorvale::net::update {
namespace {

namespace fs = std::filesystem;
using platform::current_link;
using platform::linked_tree;
using platform::previous_link;
using platform::program_in_tree;
using platform::releases_folder;

ServiceError install_failed(std::string_view step, const std::error_code& error) {
    return {fmt::format("the update could not be installed: {} failed ({})", step,
                        base::io_error_kind_name(base::io_error_kind_of(error)))};
}

// A version becomes a folder name: only the characters a release version may hold, never a dot first.
bool usable_folder_name(std::string_view name) {
    // With no "/" allowed, the name stays a single path component. Refusing a leading dot rules
    // out "." and ".." and keeps versions apart from the ".incoming-" staging folders.
    return !name.empty() && name.size() <= 128 && name.front() != '.' &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '.' || c == '-' || c == '+';
           });
}

// symlink_status does not follow links, so a symbolic link is refused even when it points to an
// executable file.
bool is_program(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    return !error && fs::is_regular_file(status) &&
           (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// Replaces the link at `link` by one to `target` in a single rename.
std::error_code point_link(const fs::path& link, const fs::path& target) {
    // The new link is made in the same folder, as ".name.new" for a link called "name", because a
    // rename cannot cross file systems. Renaming replaces the old link in one step, so there is no
    // moment without a link.
    const fs::path fresh = link.parent_path() / ("." + link.filename().string() + ".new");
    std::error_code error;
    // A leftover from an interrupted attempt would make create_symlink fail. The result of this
    // removal is overwritten by the next call.
    fs::remove(fresh, error);
    fs::create_symlink(target, fresh, error);
    if (!error) {
        fs::rename(fresh, link, error);
    }
    if (error) {
        std::error_code ignored;
        fs::remove(fresh, ignored);
    }
    return error;
}

// Removes a folder that is not running; errors are left for a later cleanup.
void remove_tree(const Installation& installation, const fs::path& tree) {
    if (tree != installation.running_tree) {
        std::error_code ignored;
        fs::remove_all(tree, ignored);
    }
}

}  // namespace

ServiceResult<void> install_tree(const Installation& installation, std::span<const std::uint8_t> package,
                                 std::string_view version) {
    if (!usable_folder_name(version)) {
        return service_error("the update names a version that cannot be installed");
    }
    const fs::path releases = installation.prefix / releases_folder;
    const fs::path target = releases / version;
    if (target == installation.running_tree) {
        return service_error(fmt::format("version {} is already installed", version));
    }
    ServiceResult<std::vector<TarEntry>> entries = read_tar(package);
    if (!entries) {
        return base::fail(std::move(entries.error()));
    }

    // Staging lies inside the releases folder so that the later rename stays on one file system.
    // The process id keeps two processes apart: version 1.2.3 in process 4242 uses
    // ".incoming-1.2.3-4242".
    const fs::path staging = releases / fmt::format(".incoming-{}-{}", version, ::getpid());
    std::error_code error;
    fs::remove_all(staging, error);
    fs::create_directory(staging, error);
    if (error) {
        return base::fail(install_failed("making the folder for the new version", error));
    }
    const auto discard_staging = [&] {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
    };
    if (ServiceResult<void> unpacked = unpack_tree(*entries, staging); !unpacked) {
        discard_staging();
        return unpacked;
    }
    if (!is_program(staging / program_in_tree)) {
        discard_staging();
        return service_error("the update package holds no program");
    }

    // A tree left by an earlier attempt at this version goes first; the running one never does.
    remove_tree(installation, target);
    // A folder cannot be renamed onto one that is not empty, so a leftover tree that could not be
    // removed shows up as an error here.
    fs::rename(staging, target, error);
    if (error) {
        discard_staging();
        return base::fail(install_failed("placing the new version", error));
    }
    // Read before the link is repointed; afterwards the older tree could no longer be found
    // through it.
    const std::optional<fs::path> older = linked_tree(installation, previous_link);
    // "previous" moves first, so if this step fails, "current" is untouched. Both targets are
    // written without the prefix and resolve relative to the folder that holds the links.
    error = point_link(installation.prefix / previous_link,
                       fs::path(releases_folder) / installation.running_tree.filename());
    if (!error) {
        error = point_link(installation.prefix / current_link, fs::path(releases_folder) / version);
    }
    if (error) {
        remove_tree(installation, target);
        return base::fail(install_failed("switching to the new version", error));
    }
    // The running tree is the fallback now; the one before it has had its chance.
    if (older && *older != target) {
        remove_tree(installation, *older);
    }
    return {};
}

void discard_previous_tree(const Installation& installation) {
    const std::optional<fs::path> previous = linked_tree(installation, previous_link);
    if (previous) {
        remove_tree(installation, *previous);
    }
    std::error_code ignored;
    // Right after an install, "previous" names the tree still running. Both that tree and the link
    // are then kept, so the fallback survives until the new version has started.
    if (!previous || *previous != installation.running_tree) {
        fs::remove(installation.prefix / previous_link, ignored);
    }
}

}  // namespace quorvale::net::update
