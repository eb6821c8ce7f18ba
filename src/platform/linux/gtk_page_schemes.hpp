#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/asset_scope.hpp"
#include "platform/web_assets.hpp"

namespace quorvale::platform {

// The address of a page in the program's own origin: "quorvale://localhost/" + the page's address.
std::string page_address(std::string_view page);
// The address under which a page loads a local file that the core admitted.
std::string asset_address(const std::filesystem::path& file);
// Whether the address is one of the program's own pages (an embedded page of another origin is not).
bool is_own_page(const char* address);

// The two URI schemes the pages load from: "quorvale" answers the embedded pages, with the policy as a
// response header; "asset" the single local files the core admitted, read from their descriptors as the page
// takes them.
//
// Threading: WebKit calls the handlers on the main thread; the scope may be grown from any thread.
class PageSchemes {
public:
    PageSchemes(const WebAssetTable& assets, std::string content_security_policy)
        : assets_(assets), policy_(std::move(content_security_policy)) {}
    PageSchemes(const PageSchemes&) = delete;
    PageSchemes& operator=(const PageSchemes&) = delete;

    // Serves both schemes to the context's views, the pages' own as a secure origin that may share its
    // answers. The schemes outlive the context.
    void serve(WebKitWebContext* context);

    AssetScope& scope() { return scope_; }

private:
    static void on_page_request(WebKitURISchemeRequest* request, gpointer self);
    static void on_asset_request(WebKitURISchemeRequest* request, gpointer self);

    const WebAssetTable& assets_;
    const std::string policy_;
    AssetScope scope_;
    bool page_requested_ = false;  // the first request for a page is a start-up mark
};

}  // namespace quorvale::platform
