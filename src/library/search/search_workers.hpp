#pragma once

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "library/search/text_cache.hpp"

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

// The threads of the searches, kept from one search to the next with the buffers each reuses: starting them
// and growing their buffers anew cost a warm search more than its hand-offs. `workers` counts the caller's
// thread, which always takes part; with one, no thread is started.
//
// Threading: one thread at a time calls `run` (the searches' owner holds its lock for that); the started
// threads only run the body `run` hands them. `mutex_` guards the round, the body and the count of threads
// still in it; it is never held while a body runs. `run` returns only once every thread is out of the body,
// so a body may refer to the caller's stack. The destructor stops the threads and joins them.
class SearchWorkers {
public:
    // `index` tells the threads of one run apart: 0 is the caller's, the others 1 to `workers() - 1`.
    using Body = std::function<void(std::size_t index, SearchScratch& scratch)>;

    explicit SearchWorkers(std::size_t workers) {
        const std::size_t started = std::max<std::size_t>(workers, 1) - 1;
        scratches_.resize(started + 1);
        threads_.reserve(started);
        for (std::size_t index = 1; index <= started; ++index) {
            threads_.emplace_back([this, index](std::stop_token stop) { serve(stop, index); });
        }
    }

    ~SearchWorkers() {
        for (std::jthread& thread : threads_) {
            thread.request_stop();
        }
    }

    SearchWorkers(const SearchWorkers&) = delete;
    SearchWorkers& operator=(const SearchWorkers&) = delete;

    std::size_t workers() const { return threads_.size() + 1; }

    // Runs `helper` on every started thread and `lead` on the caller's, at once; returns when all are done.
    void run(const Body& helper, const Body& lead) {
        if (!threads_.empty()) {
            {
                const std::lock_guard lock(mutex_);
                body_ = &helper;
                running_ = threads_.size();
                ++round_;
            }
            wake_.notify_all();
        }
        // The helpers are waited for even when the lead throws: their body refers to the caller's stack.
        struct Join {
            SearchWorkers& pool;
            ~Join() { pool.wait_for_helpers(); }
        } join{*this};
        lead(0, scratches_[0]);
        scratches_[0].trim();
    }

private:
    void wait_for_helpers() {
        if (threads_.empty()) {
            return;
        }
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return running_ == 0; });
        body_ = nullptr;
    }

    void serve(std::stop_token stop, std::size_t index) {
        SearchScratch& scratch = scratches_[index];
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        while (wake_.wait(lock, stop, [&] { return round_ != seen; })) {
            seen = round_;
            const Body* body = body_;
            lock.unlock();
            (*body)(index, scratch);
            scratch.trim();
            lock.lock();
            if (--running_ == 0) {
                done_.notify_one();
            }
        }
    }

    std::vector<SearchScratch> scratches_;  // one per thread, by index; each touched only by its thread
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable done_;
    std::uint64_t round_ = 0;     // guarded by mutex_
    const Body* body_ = nullptr;  // guarded by mutex_
    std::size_t running_ = 0;     // guarded by mutex_
    std::vector<std::jthread> threads_;  // last, so that the threads are joined before the rest goes
};

}  // namespace quorvale::library::search
