#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/asset_scope.hpp"
#include "platform/unique_fd.hpp"
#include "platform/web_assets.hpp"

namespace quorvale::platform {

// One answer to a page's request, whatever carries it (the shell's URI schemes, the loopback test host).
struct PageResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    // The Content-Security-Policy header; empty for a response that is not a page.
    std::string content_security_policy;
};

// The policy a page runs under: the description's policy with the script directive added, holding 'self'
// and the page's script hashes (the shell's injected scripts; the pages have no inline ones).
std::string page_policy(std::string_view policy, const std::vector<std::string_view>& script_hashes);

// A plain-text answer with that status.
PageResponse plain_response(int status, std::string text);

// Answers a request for the program's own pages from the table: 200 with the asset, its content type and,
// for an HTML page, the policy; 404 when no asset answers; 500 when the asset's stream is damaged.
PageResponse serve_page(const WebAssetTable& table, std::string_view policy, std::string_view request_path);

// An admitted local file opened for the asset scheme: a regular file of `size` bytes when it was opened,
// served from `fd` (in pieces by the shell, so that no file size reaches the memory).
struct AssetFile {
    UniqueFd fd;
    std::uint64_t size = 0;
    std::string content_type;
};

// Opens the file an asset-scheme request names, once: its admitted canonical path is opened without
// following a link in any part of it, and the descriptor must be a regular file, so that a file swapped
// for a link after the scope's check is refused rather than served from wherever the link points. The
// bytes the scope holds under that path come first. The opened file or the held bytes, or the answer: 403
// with the refusal text outside the scope, 404 when the admitted path no longer opens as a regular file.
std::variant<AssetFile, HeldAsset, PageResponse> open_asset_file(const AssetScope& scope,
                                                                 std::string_view request_path);

// The same answer with the opened file read into the body (at most the size it had when opened), for a
// host that answers from memory.
PageResponse serve_asset_file(const AssetScope& scope, std::string_view request_path);

}  // namespace quorvale::platform
