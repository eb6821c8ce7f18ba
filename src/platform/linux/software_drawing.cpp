/*
 * Sets WebKit's renderer switch when no usable render node is found, keeping a value that is
 * already there. The query reads the same variable, so it reflects either source.
 */
#include "platform/linux/software_drawing.hpp"

#include <cstdlib>
#include <string_view>

#include "platform/linux/gpu_render_node.hpp"

namespace quorvale::platform {
namespace {

constexpr const char* renderer_switch = "WEBKIT_DISABLE_DMABUF_RENDERER";

}  // namespace

void skip_compositing_renderer_without_gpu() {
    if (!has_usable_render_node(dri_device_folder)) {
        ::setenv(renderer_switch, "1", 0);
    }
}

bool compositing_renderer_on() {
    // WebKit reads any value but "0" as off.
    const char* off = std::getenv(renderer_switch);
    return off == nullptr || std::string_view(off) == "0";
}

}  // namespace quorvale::platform
