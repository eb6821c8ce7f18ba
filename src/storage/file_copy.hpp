#pragma once

#include <cstdint>
#include <filesystem>

#include "base/error.hpp"

namespace quorvale::storage {

// Copies a regular file byte for byte into a new file at `target`, which must not exist yet. The source
// is opened without following a final link ("not_regular" for a link, a folder or anything else); a
// partial target is removed again. Failures are Io errors.
base::Status copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& target);

// Copies `length` bytes of the file `from` at `from_offset` into the file `to` at `to_offset`, in the
// kernel where the file systems allow it, else through a buffer of at most 1 MiB; neither descriptor's own
// offset moves. A source that ends first is Io "UnexpectedEof"; other failures are Io errors, after which
// the target holds an unknown part of the range.
base::Status copy_file_bytes(int from, std::uint64_t from_offset, int to, std::uint64_t to_offset,
                             std::uint64_t length);

}  // namespace quorvale::storage
