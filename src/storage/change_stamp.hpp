#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quorvale::storage {

// What tells an entry that is as it was from one that changed: its identity, kind, length and the times
// of its last content and status changes, read without following a final link.
struct ChangeStamp {
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;  // the type bits
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;  // nanoseconds since the Unix epoch
    std::int64_t changed_ns = 0;

    bool operator==(const ChangeStamp&) const = default;
};

// The stamp of the entry itself; none when it cannot be read (missing among others).
std::optional<ChangeStamp> change_stamp(const std::filesystem::path& path);

}  // namespace quorvale::storage
