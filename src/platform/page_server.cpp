/*
 * Builds the answers to page requests from two sources: the program's built-in assets, and local
 * files or held bytes that an asset scope lets through. Built-in HTML pages also get a security
 * policy extended with their script hashes. For scoped files, open_asset_file makes every
 * admission decision and yields a descriptor, held bytes or a finished refusal; serve_asset_file
 * turns each of these into a response held in memory.
 */
#include "platform/page_server.hpp"

#include <sys/stat.h>

#include "base/fd_io.hpp"
#include "platform/no_link_open.hpp"

namespace quorvale::platform {

PageResponse plain_response(int status, std::string text) {
    PageResponse response;
    response.status = status;
    response.content_type = "text/plain";
    response.body = std::move(text);
    return response;
}

// Hashes are appended as they come, so they must already be quoted: "default-src 'none'" with
// 'sha256-abc' gives "default-src 'none'; script-src 'self' 'sha256-abc'". The base policy must
// hold no script-src of its own, since browsers ignore a repeated directive.
std::string page_policy(std::string_view policy, const std::vector<std::string_view>& script_hashes) {
    std::string text(policy);
    text += "; script-src 'self'";
    for (std::string_view hash : script_hashes) {
        text += ' ';
        text += hash;
    }
    return text;
}

PageResponse serve_page(const WebAssetTable& table, std::string_view policy, std::string_view request_path) {
    const WebAsset* asset = resolve_page_request(table, request_path);
    if (asset == nullptr) {
        return plain_response(404, "not found");
    }
    auto bytes = expand_asset(*asset);
    if (!bytes) {
        return plain_response(500, "damaged asset");
    }
    PageResponse response;
    response.content_type = std::string(asset->content_type);
    response.body = std::move(*bytes);
    // An exact comparison: a table type with a charset suffix would not match and would go out
    // without the policy.
    if (asset->content_type == "text/html") {
        response.content_security_policy = page_policy(policy, table.hashes_for(asset->path));
    }
    return response;
}

namespace {

// The extension is matched by case, so "a.PNG" is served as application/octet-stream.
std::string image_type(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    if (extension == ".png") {
        return "image/png";
    }
    if (extension == ".jpg" || extension == ".jpeg") {
        return "image/jpeg";
    }
    if (extension == ".gif") {
        return "image/gif";
    }
    if (extension == ".webp") {
        return "image/webp";
    }
    return "application/octet-stream";
}

}  // namespace

std::variant<AssetFile, HeldAsset, PageResponse> open_asset_file(const AssetScope& scope,
                                                                 std::string_view request_path) {
    const auto file = asset_request_file(request_path);
    if (file) {
        // Held bytes are looked up before admission, so they need neither a grant nor a file on
        // the disk.
        if (auto held = scope.held(*file)) {
            return std::move(*held);
        }
    }
    const auto admitted = file ? scope.admitted(*file) : std::nullopt;
    if (!admitted) {
        const std::string shown = file ? file->string() : std::string(request_path);
        return plain_response(403, asset_not_allowed(shown));
    }
    auto opened = open_without_links(*admitted);
    // The facts come from the open descriptor, not the path, so type and size describe the very
    // file that will be read.
    struct stat facts {};
    if (!opened || ::fstat(opened->get(), &facts) != 0 || !S_ISREG(facts.st_mode)) {
        return plain_response(404, "not found");
    }
    return AssetFile{std::move(*opened), static_cast<std::uint64_t>(facts.st_size), image_type(*file)};
}

PageResponse serve_asset_file(const AssetScope& scope, std::string_view request_path) {
    auto opened = open_asset_file(scope, request_path);
    if (auto* answer = std::get_if<PageResponse>(&opened)) {
        return std::move(*answer);
    }
    if (auto* held = std::get_if<HeldAsset>(&opened)) {
        PageResponse response;
        response.content_type = std::move(held->content_type);
        // Copied rather than moved, which leaves the held bytes intact for the next request.
        response.body = *held->bytes;
        return response;
    }
    AssetFile& file = std::get<AssetFile>(opened);
    std::string body(file.size, '\0');
    const auto got = base::read_full_at(
        file.fd.get(), std::span(reinterpret_cast<std::uint8_t*>(body.data()), body.size()), 0);
    if (!got) {
        return plain_response(404, "not found");
    }
    // The file may have shrunk since it was opened: with size 1000 and 600 bytes read, the body is
    // cut to 600 instead of ending in zeros.
    body.resize(*got);
    PageResponse response;
    response.content_type = std::move(file.content_type);
    response.body = std::move(body);
    return response;
}

}  // namespace quorvale::platform
