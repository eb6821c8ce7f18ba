#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvale::ipc {

// The threads on which command bodies run. A body may block for as long as it needs (a dialog, a download,
// a lock another body holds), so a task never waits for a busy thread: when no thread is idle the pool
// starts another, up to `max_threads`; a thread idle for `keep_alive` ends. Tasks that find every thread
// taken at the cap wait in arrival order.
//
// Threading: submit may be called from any thread. One mutex guards the queue and the thread table and is
// never held while a task runs. The destructor throws away the tasks that have not started (each task's
// own destructor then answers for it) and joins the threads once their running tasks have ended.
class BlockingWorkerPool {
public:
    using Task = std::move_only_function<void()>;

    explicit BlockingWorkerPool(std::size_t max_threads = 512,
                                std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
    BlockingWorkerPool(const BlockingWorkerPool&) = delete;
    BlockingWorkerPool& operator=(const BlockingWorkerPool&) = delete;
    ~BlockingWorkerPool();

    void submit(Task task);

    // The threads alive now, running or idle.
    std::size_t thread_count() const;

private:
    void work(std::uint64_t id);
    void join_finished();

    const std::size_t max_threads_;
    const std::chrono::milliseconds keep_alive_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    std::uint64_t next_id_ = 0;
    std::map<std::uint64_t, std::thread> threads_;
    // Threads that ended on their own, joined by the next submit or by the destructor.
    std::vector<std::thread> finished_;
};

}  // namespace quorvale::ipc
