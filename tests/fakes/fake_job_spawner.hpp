#pragma once

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/job_spawner.hpp"

namespace quorvale::testing {

// Keeps the jobs it is given until the test runs or drops them.
class HeldJobSpawner final : public app::JobSpawner {
public:
    base::Status spawn(app::Job job) override {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        return {};
    }

    std::size_t held() const {
        std::lock_guard lock(mutex_);
        return jobs_.size();
    }

    // Runs every held job on the calling thread, in the order given.
    void run_all() {
        for (app::Job& job : take()) {
            job();
        }
    }

    // Drops every held job unrun.
    void drop_all() { take(); }

private:
    std::vector<app::Job> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(jobs_, {});
    }

    mutable std::mutex mutex_;
    std::vector<app::Job> jobs_;
};

// Refuses every job as a system out of threads does.
class RefusingJobSpawner final : public app::JobSpawner {
public:
    base::Status spawn(app::Job) override { return base::fail(app::spawn_failure()); }
};

// Runs each job on a thread of its own that the test can wait for (the program's threads are detached).
class JoinableJobSpawner final : public app::JobSpawner {
public:
    ~JoinableJobSpawner() override { join(); }

    base::Status spawn(app::Job job) override {
        std::lock_guard lock(mutex_);
        threads_.emplace_back(std::move(job));
        return {};
    }

    void join() {
        std::vector<std::jthread> running;
        {
            std::lock_guard lock(mutex_);
            running.swap(threads_);
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::jthread> threads_;
};

}  // namespace quorvale::testing
