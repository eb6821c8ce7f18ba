#include "ipc/blocking_worker_pool.hpp"

#include <utility>

namespace quorvale::ipc {

BlockingWorkerPool::BlockingWorkerPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(max_threads == 0 ? 1 : max_threads), keep_alive_(keep_alive) {}

BlockingWorkerPool::~BlockingWorkerPool() {
    std::deque<Task> dropped;
    std::map<std::uint64_t, std::thread> running;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    wake_.notify_all();
    dropped.clear();
    {
        std::lock_guard lock(mutex_);
        running.swap(threads_);
    }
    for (auto& [id, thread] : running) {
        thread.join();
    }
    join_finished();
}

void BlockingWorkerPool::submit(Task task) {
    join_finished();
    std::unique_lock lock(mutex_);
    if (stopping_) {
        lock.unlock();
        return;  // dropping the task answers for it
    }
    queue_.push_back(std::move(task));
    if (idle_ >= queue_.size() || threads_.size() >= max_threads_) {
        lock.unlock();
        wake_.notify_one();
        return;
    }
    const std::uint64_t id = next_id_++;
    // The new thread waits for the lock before it looks at the queue, so it finds its entry in place.
    threads_.emplace(id, std::thread([this, id] { work(id); }));
}

std::size_t BlockingWorkerPool::thread_count() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void BlockingWorkerPool::work(std::uint64_t id) {
    std::unique_lock lock(mutex_);
    while (true) {
        if (queue_.empty() && !stopping_) {
            ++idle_;
            const bool woken =
                wake_.wait_for(lock, keep_alive_, [this] { return !queue_.empty() || stopping_; });
            --idle_;
            if (!woken) {
                // Idle for too long: hand this thread's handle over for joining and end.
                auto self = threads_.find(id);
                if (self != threads_.end()) {
                    finished_.push_back(std::move(self->second));
                    threads_.erase(self);
                }
                return;
            }
        }
        if (stopping_) {
            return;
        }
        Task task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
            // The runners catch a body's failure themselves; a task that still throws must not end the
            // thread.
        }
        task = nullptr;
        lock.lock();
    }
}

void BlockingWorkerPool::join_finished() {
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(mutex_);
        finished.swap(finished_);
    }
    for (auto& thread : finished) {
        thread.join();
    }
}

}  // namespace quorvale::ipc
