#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quorvale::library::search {

// What tells a cached file from a changed one: its length and modification time.
struct FileStamp {
    std::uint64_t length = 0;
    std::optional<std::int64_t> modified_ns;  // nanoseconds since the Unix epoch

    bool operator==(const FileStamp&) const = default;
};

// The stamp of the entry itself; none for a missing entry, a folder or a link.
std::optional<FileStamp> file_stamp(const char* path);
inline std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    return file_stamp(path.c_str());
}

}  // namespace quorvale::library::search
