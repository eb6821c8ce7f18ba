/*
 * Runs handed-off tasks on a fixed number of threads: spawn queues the task and returns without
 * waiting for it, and a worker later runs it, with its exceptions stopped at the task's edge.
 */
#include "app/worker_pool.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cstdio>
#include <exception>

namespace quorvale::app {

namespace {

class WorkerPool final : public BlockingPool {
public:
    explicit WorkerPool(std::size_t workers) : pool_(workers) {}
    // Waits for the queued tasks; without it, the thread_pool's own destructor would stop the pool
    // and drop those not yet begun.
    ~WorkerPool() override { pool_.join(); }

    void spawn(std::function<void()> task) override {
        asio::post(pool_, [task = std::move(task)] {
            // A failing task must not end the worker, nor the program.
            try {
                task();
            } catch (const std::exception& failure) {
                std::fprintf(stderr, "Quorvale: a background task failed: %s\n", failure.what());
            } catch (...) {
                std::fputs("Quorvale: a background task failed\n", stderr);
            }
        });
    }

private:
    asio::thread_pool pool_;
};

}  // namespace

std::shared_ptr<BlockingPool> make_worker_pool(std::size_t workers) {
    return std::make_shared<WorkerPool>(workers);
}

}  // namespace quorvale::app
