#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace quorvale::audio {

// Leaves the elements a vector grows by unset instead of zeroing them, for bytes that are read into place
// right after: zeroing would write every page of a chunk twice.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };

    UnsetAllocator() = default;
    template <typename U>
    UnsetAllocator(const UnsetAllocator<U>& /*other*/) noexcept {}

    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        std::construct_at(at, std::forward<Args>(args)...);
    }
};

// The bytes of a chunk file.
using ChunkBytes = std::vector<std::uint8_t, UnsetAllocator<std::uint8_t>>;

// One stretch of a recording as a complete M4A file in memory.
struct AudioChunk {
    ChunkBytes bytes;
    std::uint64_t index = 0;
    std::uint64_t start_ms = 0;
    std::uint64_t duration_ms = 0;
};

}  // namespace quorvale::audio
