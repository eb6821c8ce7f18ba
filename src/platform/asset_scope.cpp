/*
 * Decides what the asset scheme may serve, from two separate stores under one mutex: files on
 * disk, matched by canonical path, and bytes in memory, matched by the written path. A request
 * path is first decoded by asset_request_file, and the result can then be looked up in either
 * store.
 */
#include "platform/asset_scope.hpp"

#include <system_error>

#include "platform/web_assets.hpp"

namespace quorvale::platform {

base::Status AssetScope::allow(const std::filesystem::path& file) {
    std::error_code error;
    auto canonical = std::filesystem::canonical(file, error);
    if (error) {
        return base::fail(base::app_error_from_io(error));
    }
    // Links are already resolved, so this tests the target; a failed test is also reported as
    // not_regular.
    if (!std::filesystem::is_regular_file(canonical, error)) {
        return base::fail(base::io_error("not_regular"));
    }
    // Taken only after the disk work, so a slow file system doesn't block other threads.
    std::lock_guard lock(mutex_);
    files_.insert(std::move(canonical));
    return {};
}

std::optional<std::filesystem::path> AssetScope::admitted(const std::filesystem::path& file) const {
    std::error_code error;
    auto canonical = std::filesystem::canonical(file, error);
    if (error) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    if (!files_.contains(canonical)) {
        return std::nullopt;
    }
    return canonical;
}

void AssetScope::hold(const std::filesystem::path& path, HeldAsset asset) {
    std::lock_guard lock(mutex_);
    // Normalised by text alone, without touching the disk; withdraw and held must do the same to
    // find the entry.
    held_.insert_or_assign(path.lexically_normal(), std::move(asset));
}

void AssetScope::withdraw(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    held_.erase(path.lexically_normal());
}

std::optional<HeldAsset> AssetScope::held(const std::filesystem::path& path) const {
    std::lock_guard lock(mutex_);
    const auto found = held_.find(path.lexically_normal());
    if (found == held_.end()) {
        return std::nullopt;
    }
    // The copy shares ownership of the bytes, so they outlive a later withdraw.
    return found->second;
}

std::optional<std::filesystem::path> asset_request_file(std::string_view request_path) {
    // The query is cut off before decoding, so an encoded question mark stays in the name:
    // "/a%3Fb.png?v=1" names "/a?b.png".
    auto decoded = percent_decode(request_path.substr(0, request_path.find_first_of("?#")));
    if (!decoded || decoded->empty() || decoded->front() != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(*decoded);
}

std::string asset_not_allowed(std::string_view path) {
    return "asset protocol not configured to allow the path: " + std::string(path);
}

}  // namespace quorvale::platform
