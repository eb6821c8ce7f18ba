#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/unique_fd.hpp"

namespace quorvale::storage {

// Caps of the bounded read, by use.
inline constexpr std::uint64_t small_json_cap = 64 * 1024;         // keys.json, import.json, templates
inline constexpr std::uint64_t pipeline_state_cap = 1024 * 1024;   // pipeline.json
inline constexpr std::uint64_t screenshots_cap = 1024 * 1024;      // screenshots.json
inline constexpr std::uint64_t document_cap = 4 * 1024 * 1024;     // transcript.md, summary.md, prompt.md
inline constexpr std::uint64_t audio_cap = 1024ull * 1024 * 1024;  // audio.m4a read whole

// What the library looks at for one entry, read without following a final link.
struct FileFacts {
    enum class Type { file, directory, link, other };

    Type type = Type::other;
    std::uint64_t size = 0;
    // Nanoseconds since the Unix epoch: the birth time where the file system records one, else the last
    // modification time.
    std::int64_t creation_time = 0;
    // Nanoseconds since the Unix epoch of the last modification.
    std::int64_t modified_time = 0;

    bool is_link() const { return type == Type::link; }
    // A directory that is not a link.
    bool is_real_folder() const { return type == Type::directory; }
    // A regular file that is not a link. Devices, pipes and sockets are neither files nor folders here.
    bool is_plain_file() const { return type == Type::file; }
};

// Whether an error is the "NotFound" input/output failure.
bool is_not_found(const base::AppError& error);

// The facts of the entry itself (a link is described, not followed).
base::Result<FileFacts> entry_facts(const std::filesystem::path& path);
// Whether facts of the entry can be read at all.
bool entry_exists(const std::filesystem::path& path);
bool is_plain_file(const std::filesystem::path& path);
// The same for a path given as its bytes, which is not taken apart into a path for it.
bool is_plain_file(const char* path);
bool is_real_folder(const std::filesystem::path& path);
bool is_link(const std::filesystem::path& path);

struct OpenedFile {
    platform::UniqueFd fd;
    FileFacts facts;
};

// Opens a regular file read-only without following a final link. A folder, a link or any other kind of
// entry is refused with "not_regular" and nothing stays open.
base::Result<OpenedFile> open_regular_file(const std::filesystem::path& path);

// Opens a file without following a final link and asks the system to start reading the whole of it into
// its page cache, without waiting for it: for a caller that will read it soon, so that the reads of many
// files overlap, and then reads it through the handle (`read_bytes_capped_into`). No handle when there was
// no entry to open; a folder or a device takes the advice as nothing.
platform::UniqueFd open_to_read_soon(const char* path);

// Exactly bytes.size() bytes from `offset` of an open file; a file that ends first is Io "UnexpectedEof".
base::Status read_exact_at(int fd, std::uint64_t offset, std::span<std::uint8_t> bytes);

// The whole content; a file larger than `cap`, or one that grows past it while being read, gives
// "too_large". At most cap + 1 bytes are ever read.
base::Result<std::string> read_file_capped(const std::filesystem::path& path, std::uint64_t cap);
// The same into a buffer whose room is reused, with the facts of the file as it was opened when `facts` is
// given.
base::Status read_file_capped_into(const std::filesystem::path& path, std::uint64_t cap, std::string& bytes,
                                   FileFacts* facts = nullptr);

// At most the first `limit` bytes; a longer file is not an error.
base::Result<std::string> read_file_prefix(const std::filesystem::path& path, std::size_t limit);

// The file as strict UTF-8 text under the 4 MiB cap; none on any failure.
std::optional<std::string> read_text_capped(const std::filesystem::path& path);
// The same into a buffer whose room is reused; false on any failure (the buffer then holds nothing useful).
bool read_text_capped_into(const std::filesystem::path& path, std::string& text);
// The same, with the facts of the file as it was opened.
bool read_text_capped_into(const std::filesystem::path& path, std::string& text, FileFacts& facts);
// The same without the UTF-8 check, for a caller that checks it on its own way through the bytes.
bool read_bytes_capped_into(const std::filesystem::path& path, std::string& bytes);
// The same, with the facts of the file as it was opened.
bool read_bytes_capped_into(const std::filesystem::path& path, std::string& bytes, FileFacts& facts);
// The same through a handle that `open_to_read_soon` gave, which is not opened again; what is not a regular
// file is refused as above.
bool read_bytes_capped_into(platform::UniqueFd opened, std::string& bytes, FileFacts& facts);

// Replaces `path` with `bytes` through the sibling "." + name + ".tmp": written, flushed to disk, then
// renamed over the target. The parent folder must exist and must not be a link ("symlink"). On failure
// the old target is untouched and the temporary file is gone. New files get `mode` less the umask.
base::Status write_atomic(const std::filesystem::path& path, std::string_view bytes,
                         std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::owner_write |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::group_write |
                                                       std::filesystem::perms::others_read |
                                                       std::filesystem::perms::others_write);

// Renames `from` to `to` without ever replacing an entry that is there or appeared since the caller
// looked: a taken name fails with "AlreadyExists" (or "DirectoryNotEmpty"). A file system without that flag
// gets a plain rename, and so does a change of case only (`case_change`), which a case-insensitive file
// system sees as the name taken.
base::Status rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                               bool case_change = false);

// The name of the temporary sibling that write_atomic uses for `path`.
std::filesystem::path atomic_temp_path(const std::filesystem::path& path);

// Kept as plain logic for the display rule of paths shown and stored with that prefix.
// Strips the Windows extended-length prefix from a path text ("\\?\C:\a" -> "C:\a",
// "\\?\UNC\srv\share" -> "\\srv\share"); anything else comes back unchanged.
std::string windows_display_path(std::string_view text);

// A path in the form it is shown and stored. POSIX paths have no extended form, so this is the path itself.
std::filesystem::path display_path(const std::filesystem::path& path);

// The canonical display form of a folder that may not exist yet: the deepest existing ancestor made
// canonical, followed by the missing names in their order.
std::filesystem::path canonical_folder_path(const std::filesystem::path& path);

}  // namespace quorvale::storage
