#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/linux/glib_ptr.hpp"
#include "platform/web_assets.hpp"

namespace quorvale::platform {

// What a window's page runs with: the content manager that carries the "quorvale" message handler and the
// injected scripts, and what every message of the page's own bridge starts with, its token, which only the
// bridge in the top frame knows (an embedded page of any origin has the handler too, but not the token).
struct PageBridge {
    GObjectPtr<WebKitUserContentManager> content;
    std::string message_start;
};

// The bridge with a fresh token, the assets' injected scripts and the user's home folder.
PageBridge make_page_bridge(const WebAssetTable& assets);

// The page's view over the bridge's content manager. A view related to another shares its web process (six
// windows' worth of processes would cost far more memory than the pages need); the first is made in the
// context. `composited` says whether a graphics processor can draw the pages. Main thread only.
WebKitWebView* make_page_view(WebKitWebContext* context, WebKitWebView* related,
                              WebKitUserContentManager* content, bool composited);

}  // namespace quorvale::platform
