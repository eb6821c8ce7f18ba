#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <type_traits>

#include "platform/main_thread_wait.hpp"

namespace quorvale::platform {

// The tasks for the GLib main thread, in one queue so that they run in the order queued, whichever
// thread queued them (answers and events to a page thus keep their order). One idle source drains it.
//
// Threading: one mutex guards the queue and the stopped flag; post and call may be used from any thread.
// Tasks run on the thread that owns the default main context, without the mutex held.
class MainQueue {
public:
    MainQueue() = default;
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;
    ~MainQueue();

    // Queues the task; returns false (dropping it) once the queue has stopped.
    bool post(std::function<void()> task);

    // Runs the function on the main thread and returns its value: at once on the main thread, else by
    // queueing it and waiting (never on a thread that refused such waits). None when the queue stopped
    // before it ran.
    template <typename Function>
    auto call(Function&& function) -> std::optional<std::invoke_result_t<Function>> {
        using Value = std::invoke_result_t<Function>;
        if (on_main_thread()) {
            return std::forward<Function>(function)();
        }
        expect_may_wait_for_main_thread();
        auto task = std::make_shared<std::packaged_task<Value()>>(std::forward<Function>(function));
        std::future<Value> answer = task->get_future();
        if (!post([task] { (*task)(); })) {
            return std::nullopt;
        }
        try {
            return answer.get();
        } catch (const std::future_error&) {
            return std::nullopt;  // dropped unrun by stop()
        }
    }

    // Drops what is queued and refuses new tasks: the event loop has ended.
    void stop();

    static bool on_main_thread();

private:
    static gboolean drain(gpointer self);
    void run_queued();

    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool scheduled_ = false;
    bool stopped_ = false;
    guint source_ = 0;
};

}  // namespace quorvale::platform
