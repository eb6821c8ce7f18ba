#pragma once

#include <optional>
#include <string>

#include "platform/hot_corner_probe.hpp"
#include "platform/linux/x11_connection.hpp"

namespace quorvale::platform {

// The hot corner's probe on X11: the pointer and the modifier keys from one pointer query, the monitors
// from RandR. RandR knows no scale factor: every monitor carries the one the desktop shell works at.
//
// Threading: one thread (the hot-corner watcher); the connection opens at the first sample and again
// after it is lost.
class X11HotCornerProbe final : public HotCornerProbe {
public:
    // `display` as X names it ("" for $DISPLAY).
    X11HotCornerProbe(std::string display, double scale) : display_(std::move(display)), scale_(scale) {}

    // None when no X server answers or the pointer is on another screen.
    std::optional<HotCornerSample> probe() override;

private:
    std::string display_;
    double scale_ = 1.0;
    std::optional<X11Connection> connection_;
};

}  // namespace quorvale::platform
