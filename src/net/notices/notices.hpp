#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace quorvale::net::notices {

// The two files of the resource folder "notices", made when the program is built.
inline constexpr std::string_view licenses_file_name = "licenses.json";
inline constexpr std::string_view sbom_file_name_in_folder = "sbom.spdx.json";

// This build's platform and architecture words in the bill of materials' name and address.
inline constexpr std::string_view sbom_platform_word = "linux";
inline constexpr std::string_view sbom_arch_word = "x64";

// The program's resource folder: "share/quorvale" of an installed tree (the program in its "bin"), else the
// folder of the program itself (a build folder, where the build puts "notices" beside the program).
std::optional<std::filesystem::path> resource_folder_for_executable(const std::filesystem::path& executable);
// The resource folder of the running program; none when the program cannot tell where it lies.
std::optional<std::filesystem::path> program_resource_folder();

// The folders to look in: "notices" in the resource folder, or none without one.
std::vector<std::filesystem::path> notices_resource_path(
    const std::optional<std::filesystem::path>& resource_folder);

// The text of the first "licenses.json" that is a file; none when no folder holds one. A file that cannot
// be read, or is not UTF-8, is an "io_error" and no later folder is tried.
base::Result<std::optional<std::string>> read_licenses(const std::vector<std::filesystem::path>& folders);

// Copies the first "sbom.spdx.json" that is a file to the destination, replacing what is there;
// "io_error" "this build has no SBOM" when no folder holds one.
base::Status copy_sbom_file(const std::vector<std::filesystem::path>& folders,
                            const std::filesystem::path& destination);

// "Quorvale-{version}-{platform}-{arch}-sbom.spdx.json".
std::string sbom_file_name(std::string_view version, std::string_view platform, std::string_view arch);
// The published bill of materials of this version: the download site, and the path "/{platform}/{version}/"
// followed by the file name; none for a build without a download site.
std::optional<std::string> sbom_download_url(std::string_view version, std::string_view download_site);
// Why a build without a download site opens none.
inline constexpr std::string_view no_published_sbom =
    "This build publishes no bill of materials online: it was made without a download site";

}  // namespace quorvale::net::notices
