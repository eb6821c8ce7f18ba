/*
 * Checks has_usable_render_node against temporary folders that hold empty files named like DRM
 * devices, so no graphics card is needed.
 */
#include "platform/linux/gpu_render_node.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace quorvale::platform {
namespace {

TEST(GpuRenderNode, OnlyARenderNodeThatCanBeOpenedCounts) {
    struct Case {
        const char* name;
        std::vector<std::string> devices;
        bool readable;
        bool expected;
    };
    const Case cases[] = {
        {"a render node", {"card0", "renderD128"}, true, true},
        {"a card without its render node", {"card0"}, true, false},
        {"nothing", {}, true, false},
        {"a render node this process may not open", {"renderD128"}, false, false},
    };
    for (const Case& each : cases) {
        if (!each.readable && ::geteuid() == 0) {
            continue;  // root may open any file
        }
        testing::TempDir folder;
        for (const std::string& device : each.devices) {
            testing::write_file(folder / device, "");
            if (!each.readable) {
                // Without permission bits the file cannot be opened by an ordinary user although
                // its name matches, which separates the two conditions.
                std::filesystem::permissions(folder / device, std::filesystem::perms::none);
            }
        }
        EXPECT_EQ(has_usable_render_node(folder.path()), each.expected) << each.name;
    }
    // The temporary TempDir lives until the end of the full expression, so its folder still exists
    // during the call and only "absent" is missing.
    EXPECT_FALSE(has_usable_render_node(testing::TempDir().path() / "absent")) << "no DRM folder at all";
}

}  // namespace
}  // namespace quorvale::platform
