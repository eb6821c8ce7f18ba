#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::library::import {

// The extensions of the files that can be imported, compared in lower case.
inline constexpr std::array<std::string_view, 12> import_extensions{
    "m4a", "mp4", "m4b", "mp3", "wav", "aif", "caf", "ogg", "oga", "aiff", "aifc", "flac"};

// The largest file that can be imported (4 GiB); a file of exactly this size is accepted.
inline constexpr std::uint64_t max_import_bytes = 4294967296ULL;

// The extension after the file name's last ".", in lower case, when it is one of the import extensions.
// A name whose only "." is its first character has no extension.
std::optional<std::string> import_audio_extension(const std::filesystem::path& path);

// Whether a folder listing offers the file: a UTF-8 name not beginning with "." or "~$" (hidden files,
// office lock files) with an import extension.
bool is_listable_audio_file(const std::filesystem::path& path);

// The importable audio files directly inside a folder: regular files, never links or folders, sorted by
// path. A folder that cannot be listed gives none.
std::vector<std::filesystem::path> list_audio_files(const std::filesystem::path& folder);

// The importable files among paths a user chose or dropped, in order of first appearance: a folder stands
// for list_audio_files of it, a file for itself when its extension is importable; links and paths that
// cannot be read are skipped, and a path is listed once.
std::vector<std::filesystem::path> collect_import_files(std::span<const std::filesystem::path> paths);

// The file name as text, with replacement characters for bytes that are not UTF-8; "" when the path has
// none.
std::string display_file_name(const std::filesystem::path& path);

}  // namespace quorvale::library::import
