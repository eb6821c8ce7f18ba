/*
 * Moves command work between the runtime's executor and the blocking pool. A pool job computes the
 * answer on a pool thread, then the reply travels back to the executor to be sent.
 */
#include "ipc/command_frame.hpp"

#include <fmt/format.h>

#include <asio/post.hpp>

namespace quorvale::ipc::detail {

std::string state_not_managed(StateKey key, std::string_view command) {
    return fmt::format(
        "state not managed for field `{}` on command `{}`. You must register the state before using this "
        "command",
        state_key_name(key), command);
}

void on_command_worker(CommandRuntime& runtime, std::move_only_function<void()> task) {
    asio::post(runtime.executor(), std::move(task));
}

void answer_from_pool(CommandRuntime& runtime, Reply reply, std::move_only_function<Answer()> job) {
    runtime.pool().submit(
        [executor = runtime.executor(), reply = std::move(reply), job = std::move(job)]() mutable {
            Answer answer;
            try {
                answer = job();
            } catch (...) {
                // Turning the exception into an answer here keeps the reply from being lost, since
                // the pool swallows whatever a task throws.
                answer = answer_error(background_task_failed());
            }
            // Frees the job's captures, such as a shared state reference, before the page can see
            // the answer.
            job = nullptr;
            asio::post(executor, [reply = std::move(reply), answer = std::move(answer)]() mutable {
                reply.send(std::move(answer));
            });
        });
}

}  // namespace quorvale::ipc::detail
