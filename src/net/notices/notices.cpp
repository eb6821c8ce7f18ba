/*
 * Locates the licence text and bill of materials shipped with the running program, and builds the
 * name and address under which the bill of materials is published. Lookup runs in steps: the
 * executable's path gives a resource folder, that gives a list of folders to search, and the list
 * is handed to the read or copy function. The functions keep no shared state, so a caller can pass
 * folders of its own. Having no folder gives an empty list, which the read reports as no text and
 * the copy as an error.
 */
#include "net/notices/notices.hpp"

#include <fcntl.h>
#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "base/fd_io.hpp"
#include "platform/executable_path.hpp"
#include "platform/unique_fd.hpp"
#include "text/unicode.hpp"

namespace quorvale::net::notices {
namespace {

namespace fs = std::filesystem;

// The path when it names an existing file (following a link); none for a folder or nothing.
std::optional<fs::path> file_in(const fs::path& folder, std::string_view name) {
    fs::path path = folder / name;
    std::error_code error;
    // With an error code given, a missing path or a failed lookup does not throw; it yields a
    // status that is not a regular file, so it too ends as none.
    if (!fs::is_regular_file(fs::status(path, error))) {
        return std::nullopt;
    }
    return path;
}

base::Result<std::string> read_text(const fs::path& path) {
    const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return base::fail(base::app_error_from_errno(errno));
    }
    std::expected<std::string, std::error_code> bytes = base::read_to_end(fd.get());
    if (!bytes) {
        return base::fail(base::app_error_from_io(bytes.error()));
    }
    // Checked on the complete text, so one bad byte anywhere rejects the file instead of returning
    // part of it.
    if (!text::is_valid_utf8(*bytes)) {
        return base::fail(base::app_error_from_io(base::IoErrorKind::InvalidData));
    }
    return std::move(*bytes);
}

}  // namespace

// For example, /opt/q/bin/app gives /opt/q/share/quorvale if that directory exists, otherwise
// /opt/q/bin. A bare file name has no parent path and gives none.
std::optional<fs::path> resource_folder_for_executable(const fs::path& executable) {
    const fs::path folder = executable.parent_path();
    if (folder.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    if (folder.filename() == "bin") {
        const fs::path shared = folder.parent_path() / "share" / "quorvale";
        // The name "bin" alone does not prove an installed tree, as a build folder may be called
        // that too.
        if (fs::is_directory(shared, error)) {
            return shared;
        }
    }
    return folder;
}

std::optional<fs::path> program_resource_folder() {
    const std::optional<fs::path> executable = platform::current_executable();
    return executable ? resource_folder_for_executable(*executable) : std::nullopt;
}

std::vector<fs::path> notices_resource_path(const std::optional<fs::path>& resource_folder) {
    if (!resource_folder) {
        return {};
    }
    return {*resource_folder / "notices"};
}

base::Result<std::optional<std::string>> read_licenses(const std::vector<fs::path>& folders) {
    for (const fs::path& folder : folders) {
        if (const std::optional<fs::path> path = file_in(folder, licenses_file_name)) {
            base::Result<std::string> text = read_text(*path);
            if (!text) {
                return base::fail(std::move(text.error()));
            }
            return std::optional<std::string>(std::move(*text));
        }
    }
    // Success holding an empty optional, so callers can tell an absent file from one that could
    // not be read.
    return std::optional<std::string>();
}

base::Status copy_sbom_file(const std::vector<fs::path>& folders, const fs::path& destination) {
    for (const fs::path& folder : folders) {
        if (const std::optional<fs::path> path = file_in(folder, sbom_file_name_in_folder)) {
            std::error_code error;
            // Without overwrite_existing, a destination that already exists would be reported as
            // an error.
            fs::copy_file(*path, destination, fs::copy_options::overwrite_existing, error);
            if (error) {
                return base::fail(base::app_error_from_io(error));
            }
            return {};
        }
    }
    return base::fail(base::io_error("this build has no SBOM"));
}

std::string sbom_file_name(std::string_view version, std::string_view platform, std::string_view arch) {
    return fmt::format("Quorvale-{}-{}-{}-sbom.spdx.json", version, platform, arch);
}

std::optional<std::string> sbom_download_url(std::string_view version, std::string_view download_site) {
    if (download_site.empty()) {
        return std::nullopt;
    }
    return fmt::format("{}/{}/{}/{}", download_site, sbom_platform_word, version,
                       sbom_file_name(version, sbom_platform_word, sbom_arch_word));
}

}  // namespace quorvale::net::notices
