#pragma once

#include <filesystem>

namespace quorvale::platform {

// The folder of the system's DRM devices.
inline constexpr const char* dri_device_folder = "/dev/dri";

// Whether the folder of DRM devices holds a render node this process may open for reading and writing,
// through which the pages' GL could reach a graphics processor. Without one Mesa draws GL in software,
// so that composited pages only add a shader compilation per kind of layer and a GL context's memory.
bool has_usable_render_node(const std::filesystem::path& dri_folder);

}  // namespace quorvale::platform
