#include "platform/linux/software_drawing.hpp"

#include <cstdlib>

#include "platform/linux/gpu_render_node.hpp"

namespace quorvale::platform {

void skip_compositing_renderer_without_gpu() {
    if (!has_usable_render_node(dri_device_folder)) {
        ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    }
}

}  // namespace quorvale::platform
