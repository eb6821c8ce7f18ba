#pragma once

#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/failure.hpp"

namespace quorvale::platform {

enum class SizedThreadFailure {
    not_started,  // the system refused the thread
    ended_abnormally,
};

// Runs `body` on a new thread with the given stack size and name, and waits for it.
std::optional<SizedThreadFailure> run_on_sized_thread(std::size_t stack_bytes, const std::string& name,
                                                      const std::function<void()>& body);

// The same for a body with a result; an exception in it counts as an abnormal end.
template <typename Body>
auto run_on_sized_thread_for(std::size_t stack_bytes, const std::string& name, Body&& body)
    -> std::expected<decltype(body()), SizedThreadFailure> {
    std::optional<decltype(body())> result;
    bool threw = false;
    auto failure = run_on_sized_thread(stack_bytes, name, [&] {
        try {
            result.emplace(body());
        } catch (...) {
            threw = true;
        }
    });
    if (failure) {
        return base::fail(*failure);
    }
    if (threw || !result) {
        return base::fail(SizedThreadFailure::ended_abnormally);
    }
    return std::move(*result);
}

}  // namespace quorvale::platform
