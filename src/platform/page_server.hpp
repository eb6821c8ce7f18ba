#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/asset_scope.hpp"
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

// Answers an asset-scheme request for a local file: 200 with the file when the scope admits it, 403 with
// the refusal text otherwise, 404 when the admitted file cannot be read.
PageResponse serve_asset_file(const AssetScope& scope, std::string_view request_path);

}  // namespace quorvale::platform
