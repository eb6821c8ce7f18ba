#pragma once

#include <array>
#include <optional>
#include <vector>

namespace quorvale::platform {

// One monitor in physical pixels, in the same desktop coordinates as the pointer.
struct MonitorRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double scale = 1.0;
};

// One snapshot of the pointer, the monitors and the modifier keys.
struct HotCornerSample {
    std::vector<MonitorRect> monitors;  // in the shell's order; may be empty
    double cursor_x = 0;
    double cursor_y = 0;
    // Held down at sampling time, by the index of the hot corner's modifier: alt, ctrl, cmd, shift.
    std::array<bool, 4> modifiers{};
};

// Where the pointer is and which modifiers are held; keeps no state between calls.
//
// Threading: called from one thread only (the hot-corner watcher).
class HotCornerProbe {
public:
    virtual ~HotCornerProbe() = default;
    // None when the pointer or the monitors cannot be read.
    virtual std::optional<HotCornerSample> probe() = 0;
};

}  // namespace quorvale::platform
