#include "platform/linux/x11_shm_segment.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <utility>

namespace quorvale::platform {

std::optional<X11ShmSegment> X11ShmSegment::attach(const X11Connection& connection, std::size_t bytes) {
    const int shm_id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm_id < 0) {
        return std::nullopt;
    }
    void* memory = ::shmat(shm_id, nullptr, SHM_RDONLY);
    if (memory == reinterpret_cast<void*>(-1)) {
        ::shmctl(shm_id, IPC_RMID, nullptr);
        return std::nullopt;
    }
    X11ShmSegment segment(connection.get(), memory);
    const xcb_shm_seg_t server_id = xcb_generate_id(connection.get());
    XcbReply<xcb_generic_error_t> error(xcb_request_check(
        connection.get(),
        xcb_shm_attach_checked(connection.get(), server_id, static_cast<std::uint32_t>(shm_id), 0)));
    // Both sides have attached it now (or the server never will): marked for removal, the segment goes
    // away with the last detach, even if this process dies.
    ::shmctl(shm_id, IPC_RMID, nullptr);
    if (error) {
        return std::nullopt;
    }
    segment.server_id_ = server_id;
    return segment;
}

X11ShmSegment::X11ShmSegment(X11ShmSegment&& other) noexcept
    : connection_(other.connection_),
      memory_(std::exchange(other.memory_, nullptr)),
      server_id_(std::exchange(other.server_id_, 0)) {}

X11ShmSegment::~X11ShmSegment() {
    if (server_id_ != 0) {
        xcb_shm_detach(connection_, server_id_);
        xcb_flush(connection_);
    }
    if (memory_ != nullptr) {
        ::shmdt(memory_);
    }
}

}  // namespace quorvale::platform
