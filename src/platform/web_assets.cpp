/*
 * Maps a page's request path to an embedded asset and expands the brotli stream behind it. A
 * request is trimmed, decoded and given a leading "/", then looked up in the sorted table under
 * several names by binary search. The result points into the table's asset array, which must
 * outlive it.
 */
#include "platform/web_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace quorvale::platform {

const WebAsset* WebAssetTable::find(std::string_view path) const {
    // The search relies on the assets being sorted by byte order. It yields the first path not
    // below the key, which may be a different one, hence the equality test.
    auto found =
        std::lower_bound(assets.begin(), assets.end(), path,
                         [](const WebAsset& asset, std::string_view key) { return asset.path < key; });
    if (found == assets.end() || found->path != path) {
        return nullptr;
    }
    return &*found;
}

std::vector<std::string_view> WebAssetTable::hashes_for(std::string_view page) const {
    std::vector<std::string_view> hashes(script_hashes.begin(), script_hashes.end());
    for (const PageHashList& list : page_hashes) {
        if (list.page == page) {
            hashes.insert(hashes.end(), list.hashes.begin(), list.hashes.end());
        }
    }
    return hashes;
}

namespace {

int hex_value(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            decoded.push_back(text[at]);
            continue;
        }
        // Both digits must lie inside the text: "%4" stops here because 0 + 2 >= 2, while "%41"
        // passes and gives 4 * 16 + 1 = 65, an "A".
        if (at + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hex_value(text[at + 1]);
        const int low = hex_value(text[at + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
            return std::nullopt;
        }
        decoded.push_back(static_cast<char>(high * 16 + low));
        at += 2;
    }
    return decoded;
}

const WebAsset* resolve_page_request(const WebAssetTable& table, std::string_view request_path) {
    // The cut comes before decoding, so an escaped "%3F" stays part of the name instead of
    // starting a query.
    std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
    if (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    const std::optional<std::string> decoded = percent_decode(path);
    if (!decoded) {
        return nullptr;
    }
    std::string name = decoded->empty() || decoded->front() != '/' ? "/" + *decoded : *decoded;
    if (name.size() == 1) {
        name = "/index.html";
    }
    if (const WebAsset* asset = table.find(name)) {
        return asset;
    }
    if (const WebAsset* asset = table.find(name + ".html")) {
        return asset;
    }
    if (const WebAsset* asset = table.find(name + "/index.html")) {
        return asset;
    }
    return table.find("/index.html");
}

std::optional<std::string> expand_asset(const WebAsset& asset) {
    std::string bytes(asset.size, '\0');
    // The decoder reads length as the buffer's capacity and sets it to the bytes written: a longer
    // stream fails for lack of room, a shorter one is caught by the comparison.
    std::size_t length = bytes.size();
    const auto result = BrotliDecoderDecompress(asset.brotli.size(),
                                                reinterpret_cast<const std::uint8_t*>(asset.brotli.data()),
                                                &length, reinterpret_cast<std::uint8_t*>(bytes.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || length != asset.size) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace quorvale::platform
