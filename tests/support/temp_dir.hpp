#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::testing {

// A fresh folder under the system temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes bytes to a file, creating or replacing it.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// Reads a whole file as bytes.
std::string read_file(const std::filesystem::path& path);
// The permission bits of an entry (of a link itself, not of its target); 0 when it cannot be read.
unsigned permission_bits(const std::filesystem::path& path);
// The names of a folder's entries, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

}  // namespace quorvale::testing
