#pragma once

namespace quorvale::platform {

// Where no render node can be had the pages draw without compositing (the shell's page settings), so the
// process needs nothing of WebKit's compositing renderer. Left on, the first web context probes for it
// and loads the software GL driver, about a fifth of a second before the first page can even start
// loading: this turns the renderer off, through WebKit's environment switch, unless the user has set that
// switch. Call it before the process starts any thread, as it sets an environment variable.
void skip_compositing_renderer_without_gpu();

// Whether WebKit's compositing renderer is on for this process: only then does a page drawn with
// compositing let what lies under its view show through its transparent parts.
bool compositing_renderer_on();

}  // namespace quorvale::platform
