#pragma once

#include <xcb/shm.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/linux/x11_connection.hpp"

namespace quorvale::platform {

// A System V shared-memory segment that the X server has attached (MIT-SHM), readable by this process
// only. Detached on both sides and removed when it goes.
class X11ShmSegment {
public:
    // None when the segment cannot be made or the server refuses to attach it.
    static std::optional<X11ShmSegment> attach(const X11Connection& connection, std::size_t bytes);

    X11ShmSegment(X11ShmSegment&& other) noexcept;
    X11ShmSegment& operator=(X11ShmSegment&&) = delete;
    X11ShmSegment(const X11ShmSegment&) = delete;
    X11ShmSegment& operator=(const X11ShmSegment&) = delete;
    ~X11ShmSegment();

    xcb_shm_seg_t id() const { return server_id_; }
    const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(memory_); }

private:
    X11ShmSegment(xcb_connection_t* connection, void* memory) : connection_(connection), memory_(memory) {}

    xcb_connection_t* connection_ = nullptr;
    void* memory_ = nullptr;
    xcb_shm_seg_t server_id_ = 0;  // 0 while the server has not attached it
};

}  // namespace quorvale::platform
