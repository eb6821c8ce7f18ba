#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::platform {

// One file of the page build, stored as a brotli stream.
struct WebAsset {
    std::string_view path;  // begins with "/"
    std::string_view content_type;
    std::string_view brotli;
    std::size_t size = 0;  // the expanded length
};

// The script hashes that one HTML page adds to the policy (none: the pages carry no inline scripts).
struct PageHashList {
    std::string_view page;
    std::span<const std::string_view> hashes;
};

// A script the shell itself injects into every page, and whose hash the policy admits.
struct InjectedScript {
    std::string_view name;
    std::string_view source;
};

// The pages, read-only data fixed at build time (tools/assets/embed_assets.py writes it). Lookups
// allocate nothing; only expanding an asset does.
struct WebAssetTable {
    std::span<const WebAsset> assets;  // sorted by path, byte order
    std::span<const std::string_view> script_hashes;
    std::span<const PageHashList> page_hashes;
    std::span<const InjectedScript> injected_scripts;

    // The asset with exactly this path, or null.
    const WebAsset* find(std::string_view path) const;
    // The policy's script hashes for a page: the global ones, then the page's own.
    std::vector<std::string_view> hashes_for(std::string_view page) const;
};

// The asset that answers a page request, by the serving rules: the path without its query and fragment,
// one trailing "/" dropped, percent-escapes decoded, empty meaning "index.html"; then the path itself, the
// path + ".html", the path + "/index.html", and "/index.html", the first that exists. Null only when the
// table has no index page, or the path's escapes are malformed or decode to a NUL.
const WebAsset* resolve_page_request(const WebAssetTable& table, std::string_view request_path);

// The asset's bytes, or none when its stream is damaged.
std::optional<std::string> expand_asset(const WebAsset& asset);

// Decodes %XX escapes; none for a malformed escape or an escaped NUL.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace quorvale::platform
