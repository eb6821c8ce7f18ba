#pragma once

#include <webkit2/webkit2.h>

namespace quorvale::platform {

// WebKit looks under the pointer, and so chooses the tooltip it shows, only when the pointer moves; the
// page's pointer watch (page_scripts/pointer_watch.js) says when the page changed under a resting
// pointer, and the view is then handed the pointer where it rests, so that a tooltip never outlives its
// element. It also asks GTK once more for a tooltip that WebKit took, since GTK can drop one that was
// about to pop up. Main thread only.
void install_pointer_refresh(WebKitWebView* view);

}  // namespace quorvale::platform
