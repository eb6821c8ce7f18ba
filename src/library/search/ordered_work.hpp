#pragma once

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace quorvale::library::search {

// The threads one search reads and folds documents on: the cores this process may run on, at most eight.
// More threads than cores would only take turns on them.
inline std::size_t default_search_workers() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const std::size_t count = ::sched_getaffinity(0, sizeof cores, &cores) == 0
                                  ? static_cast<std::size_t>(CPU_COUNT(&cores))
                                  : std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(count, 1, 8);
}

// Runs jobs on a bounded set of worker threads and hands them back, finished, in the order they were
// handed in. Each worker runs its jobs with a `Context` of its own (reused buffers). With one worker no
// thread is started: a job runs on the owner's thread as it is handed in.
//
// Threading: one owner thread calls every member; the workers only run jobs. `mutex_` guards the queue of
// waiting jobs and the done flags; it is never held while a job runs, and nothing else is locked while it
// is held. A job is written only by the worker that runs it until it is marked done, and read by the owner
// only after that, both under `mutex_`. The destructor stops the workers and joins them; jobs still
// waiting are dropped unrun, and nothing a job refers to may end before this object.
template <typename Job, typename Context>
class OrderedWork {
public:
    explicit OrderedWork(std::size_t workers) {
        if (workers > 1) {
            threads_.reserve(workers);
            for (std::size_t index = 0; index < workers; ++index) {
                threads_.emplace_back([this](std::stop_token stop) { work(stop); });
            }
        }
    }

    ~OrderedWork() {
        for (std::jthread& thread : threads_) {
            thread.request_stop();
        }
    }

    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    // Jobs handed in and not yet taken back.
    std::size_t pending() const { return slots_.size(); }

    void push(Job job) {
        auto slot = std::make_unique<Slot>(std::move(job));
        Slot& added = *slot;
        slots_.push_back(std::move(slot));
        if (threads_.empty()) {
            added.job.run(owner_context_);
            added.done = true;
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            waiting_.push_back(&added);
        }
        wake_.notify_one();
    }

    // The oldest job handed in if it has finished; none while it runs or when there is none.
    std::optional<Job> take_finished() {
        if (slots_.empty()) {
            return std::nullopt;
        }
        {
            const std::lock_guard lock(mutex_);
            if (!slots_.front()->done) {
                return std::nullopt;
            }
        }
        return take_front();
    }

    // The oldest job handed in, once it has finished; none when there is none.
    std::optional<Job> take_next() {
        if (slots_.empty()) {
            return std::nullopt;
        }
        {
            std::unique_lock lock(mutex_);
            finished_.wait(lock, [&] { return slots_.front()->done; });
        }
        return take_front();
    }

private:
    struct Slot {
        explicit Slot(Job&& handed) : job(std::move(handed)) {}
        Job job;
        bool done = false;  // guarded by mutex_ while workers run
    };

    std::optional<Job> take_front() {
        std::optional<Job> job(std::move(slots_.front()->job));
        slots_.pop_front();
        return job;
    }

    void work(std::stop_token stop) {
        Context context;
        std::unique_lock lock(mutex_);
        while (wake_.wait(lock, stop, [&] { return !waiting_.empty(); }) && !stop.stop_requested()) {
            Slot* slot = waiting_.front();
            waiting_.pop_front();
            lock.unlock();
            slot->job.run(context);
            lock.lock();
            slot->done = true;
            finished_.notify_all();
        }
    }

    std::deque<std::unique_ptr<Slot>> slots_;  // the owner's alone: in the order handed in
    Context owner_context_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable finished_;
    std::deque<Slot*> waiting_;          // guarded by mutex_
    std::vector<std::jthread> threads_;  // last, so that the workers are joined before the rest goes
};

}  // namespace quorvale::library::search
