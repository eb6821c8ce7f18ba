#pragma once

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ipc/answers.hpp"
#include "ipc/command_door.hpp"

// The frame every command function shares: take the shared states in declared order, then the JSON
// arguments; the first failure answers and no body runs. Then run the body and answer once with its
// outcome. `States` maps each state key to its type: `typename States::template Of<StateKey::core>::type`.
namespace quorvale::ipc {

// What a parameter of a state holds: the calling window's application for `app`, else a shared reference.
template <typename States, StateKey K>
struct StateSlot {
    using type = std::shared_ptr<typename States::template Of<K>::type>;
};
template <typename States>
struct StateSlot<States, StateKey::app> {
    using type = platform::ShellHandle;
};

namespace detail {

template <typename C, typename States, std::size_t... I>
auto state_tuple(std::index_sequence<I...>) -> std::tuple<typename StateSlot<States, C::states[I]>::type...>;

template <typename C, StateKey K>
consteval std::size_t state_position() {
    for (std::size_t i = 0; i < C::states.size(); ++i) {
        if (C::states[i] == K) {
            return i;
        }
    }
    return C::states.size();
}

// "state not managed for field `core` on command `get_settings`; ..."
std::string state_not_managed(StateKey key, std::string_view command);

}  // namespace detail

// Everything a body of command C receives: its states, its arguments, the calling window and the pool.
template <typename C, typename States>
struct Input {
    using States_ = decltype(detail::state_tuple<C, States>(std::make_index_sequence<C::states.size()>{}));

    template <StateKey K>
    const auto& state() const {
        constexpr std::size_t position = detail::state_position<C, K>();
        static_assert(position < C::states.size(), "the command does not take this state");
        return std::get<position>(states);
    }

    States_ states;
    typename C::Arguments args{};
    std::string window;
    BlockingWorkerPool* pool = nullptr;
};

namespace detail {

template <typename C, typename States, std::size_t I>
bool take_state(Call& call, Input<C, States>& input) {
    constexpr StateKey key = C::states[I];
    if constexpr (key == StateKey::app) {
        std::get<I>(input.states) = call.app;
    } else {
        auto found =
            call.app ? call.app->states().template get<typename States::template Of<key>::type>() : nullptr;
        if (!found) {
            call.reply.send(answer_text(state_not_managed(key, C::name)));
            return false;
        }
        std::get<I>(input.states) = std::move(found);
    }
    return true;
}

// Takes the parameters in declared order; on the first failure the call is answered and false returned.
template <typename C, typename States>
bool take_parameters(Call& call, Input<C, States>& input) {
    const bool states = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (take_state<C, States, I>(call, input) && ...);
    }
    (std::make_index_sequence<C::states.size()>{});
    if (!states) {
        return false;
    }
    if constexpr (!std::is_same_v<typename C::Arguments, NoArguments>) {
        auto read = read_arguments<typename C::Arguments>(call.body);
        if (!read) {
            call.reply.send(answer_text(read.error()));
            return false;
        }
        input.args = std::move(*read);
    }
    input.window = std::move(call.window);
    return true;
}

template <typename C, typename States, typename Body>
asio::awaitable<void> command_function(std::shared_ptr<Body> body, Call call, BlockingWorkerPool& pool) {
    Input<C, States> input;
    input.pool = &pool;
    if (!take_parameters(call, input)) {
        co_return;
    }
    Reply reply = std::move(call.reply);
    // The request is released before the body's answer goes.
    call = Call{};
    Answer answer;
    try {
        answer = answer_outcome(co_await (*body)(std::move(input)));
    } catch (...) {
        answer = answer_error(background_task_failed());
    }
    reply.send(std::move(answer));
}

template <typename State, typename Body>
using BlockingOutcome = std::invoke_result_t<Body&, State&>;

}  // namespace detail

// Runs `body(state)` on the blocking pool and suspends the command function until it has ended, without
// holding a runtime worker. The body gets a reference of its own to the state; the state and the body's
// captures are released on the pool thread as soon as the body ends, before the answer. A body that throws
// gives io_error "background task failed".
//
// The body is taken from a named variable (it is moved from): g++ 12 destroys a temporary that stands in a
// co_await expression twice, so a lambda written inline there would be freed twice.
template <typename State, typename Body>
asio::awaitable<detail::BlockingOutcome<State, Body>> run_blocking(BlockingWorkerPool& pool,
                                                                   std::shared_ptr<State> state, Body& body) {
    using Outcome = detail::BlockingOutcome<State, Body>;
    auto initiate = [&pool](auto handler, std::shared_ptr<State> held, Body work) {
        auto executor = asio::get_associated_executor(handler);
        pool.submit([handler = std::move(handler), executor, held = std::move(held),
                     work = std::optional<Body>(std::move(work))]() mutable {
            std::optional<Outcome> outcome;
            try {
                outcome.emplace((*work)(*held));
            } catch (...) {
            }
            work.reset();
            held.reset();
            Outcome result = outcome ? std::move(*outcome) : Outcome(std::unexpect, background_task_failed());
            asio::post(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
                std::move(handler)(std::move(result));
            });
        });
    };
    return asio::async_initiate<const asio::use_awaitable_t<>, void(Outcome)>(
        std::move(initiate), asio::use_awaitable, std::move(state), std::move(body));
}

// Installs the function of command C with its body. A synchronous body, `Result(Input)`, answers before
// dispatch returns; any other, `asio::awaitable<base::Result<Result>>(Input)`, runs as a task of its own.
template <typename C, typename States, typename Body>
void install_function(CommandDoor& door, Body body) {
    using In = Input<C, States>;
    if constexpr (C::synchronous) {
        static_assert(std::is_same_v<std::invoke_result_t<Body&, In>, typename C::Result>,
                      "a synchronous body answers its command's result");
        door.install(C::id, [body = std::move(body), &pool = door.runtime().pool()](Call call) mutable {
            In input;
            input.pool = &pool;
            if (!detail::take_parameters(call, input)) {
                return;
            }
            Reply reply = std::move(call.reply);
            try {
                reply.send(answer_value(body(std::move(input))));
            } catch (...) {
                reply.send(answer_error(background_task_failed()));
            }
        });
    } else {
        static_assert(std::is_same_v<std::invoke_result_t<Body&, In>,
                                     asio::awaitable<base::Result<typename C::Result>>>,
                      "a command body answers its command's result or an AppError");
        auto shared = std::make_shared<Body>(std::move(body));
        door.install(C::id, [shared, &runtime = door.runtime()](Call call) {
            asio::co_spawn(runtime.executor(),
                           detail::command_function<C, States>(shared, std::move(call), runtime.pool()),
                           asio::detached);
        });
    }
}

// The answer of a body whose command answers null: Unit, or the status's error.
inline base::Result<Unit> unit_result(base::Status status) {
    if (!status) {
        return base::fail(std::move(status.error()));
    }
    return Unit{};
}

namespace detail {

// Runs the task on a runtime worker.
void on_command_worker(CommandRuntime& runtime, std::move_only_function<void()> task);

// Runs the job on the blocking pool and sends its answer from a runtime worker. The job is destroyed on the
// pool thread as soon as it has ended, before the answer; a job that throws answers io_error "background
// task failed".
void answer_from_pool(CommandRuntime& runtime, Reply reply, std::move_only_function<Answer()> job);

}  // namespace detail

// Installs command C with a body that runs on the blocking pool with the state of `Key` (the core, the
// calling window's application, or another shared state): `base::Result<Result>(State&, Input)`. The
// parameters are taken on a runtime worker; the body gets a reference of its own to the state, released
// with the input on the pool thread before the answer. Only the parameters and the answer are compiled
// for each command: the rest is shared by all.
template <typename C, typename States, StateKey Key, typename Body>
void install_blocking(CommandDoor& door, Body body) {
    using In = Input<C, States>;
    using State = typename States::template Of<Key>::type;
    static_assert(!C::synchronous, "a synchronous command answers before dispatch returns");
    static_assert(std::is_same_v<std::invoke_result_t<Body&, State&, In>, base::Result<typename C::Result>>,
                  "a command body answers its command's result or an AppError");
    auto shared = std::make_shared<Body>(std::move(body));
    door.install(C::id, [shared, &runtime = door.runtime()](Call call) {
        detail::on_command_worker(runtime, [shared, &runtime, call = std::move(call)]() mutable {
            In input;
            input.pool = &runtime.pool();
            if (!detail::take_parameters(call, input)) {
                return;
            }
            Reply reply = std::move(call.reply);
            // The request is released before the body's answer goes.
            call = Call{};
            std::shared_ptr<State> state = input.template state<Key>();
            detail::answer_from_pool(
                runtime, std::move(reply),
                [shared = std::move(shared), state = std::move(state), input = std::move(input)]() mutable {
                    return answer_outcome((*shared)(*state, std::move(input)));
                });
        });
    });
}

}  // namespace quorvale::ipc
