#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "json/json.hpp"
#include "storage/file_access.hpp"

namespace quorvale::storage {

// A small JSON file of the library read as one record, under `cap`; none on any problem.
template <typename T>
std::optional<T> read_json_file(const std::filesystem::path& path, std::uint64_t cap) {
    auto bytes = read_file_capped(path, cap);
    if (!bytes) {
        return std::nullopt;
    }
    auto value = json::from_text<T>(*bytes);
    if (!value) {
        return std::nullopt;
    }
    return std::move(*value);
}

}  // namespace quorvale::storage
