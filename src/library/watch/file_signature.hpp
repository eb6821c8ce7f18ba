#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quorvale::library::watch {

// What the worker compares between two looks at a file.
struct FileSignature {
    std::uint64_t size = 0;
    std::int64_t modified_time = 0;  // nanoseconds since the Unix epoch

    friend bool operator==(const FileSignature&, const FileSignature&) = default;
};

// The signature of a regular file, read without following a final link; none for anything else or when
// it cannot be read.
std::optional<FileSignature> file_signature(const std::filesystem::path& path);

}  // namespace quorvale::library::watch
