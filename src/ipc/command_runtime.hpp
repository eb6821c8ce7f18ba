#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "ipc/blocking_worker_pool.hpp"

namespace quorvale::ipc {

// Where command functions run: an io_context run by a few workers for the functions themselves (coroutines
// that only read parameters, hand bodies over and answer), and the blocking worker pool for the bodies.
// The workers refuse to wait for the main thread (platform/main_thread_wait.hpp): a body that needs it
// runs on the pool.
//
// Threading: executor() and pool() may be used from any thread. The destructor stops the workers and joins
// them, then throws away what has not run: every call still waiting is answered by its reply's own
// destructor.
class CommandRuntime {
public:
    explicit CommandRuntime(std::size_t workers = 2, std::size_t max_pool_threads = 512);
    CommandRuntime(const CommandRuntime&) = delete;
    CommandRuntime& operator=(const CommandRuntime&) = delete;
    ~CommandRuntime();

    asio::io_context::executor_type executor() { return io_.get_executor(); }
    BlockingWorkerPool& pool() { return *pool_; }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::unique_ptr<BlockingWorkerPool> pool_;
    std::vector<std::thread> workers_;
};

}  // namespace quorvale::ipc
