#pragma once

#include <expected>
#include <type_traits>
#include <utility>

namespace quorvale::base {

// The one way a failure is made, whatever the error type: `return base::fail(error);`.
template <typename E>
constexpr std::unexpected<std::decay_t<E>> fail(E&& error) {
    return std::unexpected<std::decay_t<E>>(std::forward<E>(error));
}

}  // namespace quorvale::base

// Yields the value of a std::expected (a base::Result, a JSON read, ...); on failure the enclosing function
// returns that error. An lvalue argument is copied, so a caller's own result is left as it was. Not for
// coroutines, which answer with co_return.
#define TRY(...)                                                           \
    ({                                                                     \
        auto try_result_ = (__VA_ARGS__);                                  \
        if (!try_result_) {                                                \
            return ::quorvale::base::fail(std::move(try_result_).error()); \
        }                                                                  \
        *std::move(try_result_);                                           \
    })
