#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.hpp"
#include "ipc/command_signature.hpp"
#include "ipc/reply.hpp"
#include "json/json.hpp"

// The forms an answer takes: the compact JSON of a result ("null" for none), the AppError object
// {code, message}, or, for the door's own failures, a plain JSON string.
namespace quorvale::ipc {

Answer answer_error(const base::AppError& error);
// A plain JSON string: an argument error, a state that is not registered, an unwritable result.
Answer answer_text(std::string_view text);
// "JSON error: " and the writer's message, for a result that cannot be written.
Answer answer_unwritable(std::string_view reason);

// What a body's abnormal end answers.
base::AppError background_task_failed();

template <typename T>
Answer answer_value(const T& value) {
    if constexpr (std::is_same_v<T, Unit>) {
        return {true, "null"};
    } else {
        auto written = json::to_compact(value);
        if (!written) {
            return answer_unwritable(written.error());
        }
        return {true, std::move(*written)};
    }
}

template <typename T>
Answer answer_outcome(const base::Result<T>& outcome) {
    return outcome ? answer_value(*outcome) : answer_error(outcome.error());
}

}  // namespace quorvale::ipc
