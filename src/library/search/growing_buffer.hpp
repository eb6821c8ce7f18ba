#pragma once

#include <algorithm>
#include <cstddef>

namespace quorvale::library::search {

// Writes into a buffer that is sized ahead and cut to length at the end, so that a byte costs a store.
template <typename Buffer>
class GrowingBuffer {
public:
    GrowingBuffer(Buffer& buffer, std::size_t expected) : buffer_(buffer) { grow_to(expected + 16); }
    ~GrowingBuffer() { buffer_.resize(used_); }
    GrowingBuffer(const GrowingBuffer&) = delete;
    GrowingBuffer& operator=(const GrowingBuffer&) = delete;

    void push(typename Buffer::value_type value) {
        if (used_ == buffer_.size()) {
            grow_to(buffer_.size() * 2);
        }
        buffer_[used_++] = value;
    }

    void pop() { --used_; }

    // Room for `count` more values at the end, to be written and then kept up to `end` by `keep_to`.
    typename Buffer::value_type* room(std::size_t count) {
        if (used_ + count > buffer_.size()) {
            grow_to(std::max(buffer_.size() * 2, used_ + count));
        }
        return buffer_.data() + used_;
    }

    void keep_to(const typename Buffer::value_type* end) {
        used_ = static_cast<std::size_t>(end - buffer_.data());
    }

private:
    // Every value is written before it is read or kept, so a string's new room is not zeroed first.
    void grow_to(std::size_t size) {
        if constexpr (requires { buffer_.resize_and_overwrite(size, [](auto*, std::size_t n) { return n; }); }) {
            buffer_.resize_and_overwrite(size, [](auto*, std::size_t n) { return n; });
        } else {
            buffer_.resize(size);
        }
    }

    Buffer& buffer_;
    std::size_t used_ = 0;
};

}  // namespace quorvale::library::search
