#include "ipc/command_runtime.hpp"

#include "platform/main_thread_wait.hpp"

namespace quorvale::ipc {

CommandRuntime::CommandRuntime(std::size_t workers, std::size_t max_pool_threads)
    : work_(asio::make_work_guard(io_)), pool_(std::make_unique<BlockingWorkerPool>(max_pool_threads)) {
    workers_.reserve(workers == 0 ? 1 : workers);
    for (std::size_t i = 0; i < (workers == 0 ? 1 : workers); ++i) {
        workers_.emplace_back([this] {
            const platform::MainThreadWaitsRefused mark;
            io_.run();
        });
    }
}

CommandRuntime::~CommandRuntime() {
    work_.reset();
    io_.stop();
    for (auto& worker : workers_) {
        worker.join();
    }
    // Bodies still running end first; their answers then wait in the stopped context and are dropped with it,
    // as are the functions suspended on them.
    pool_.reset();
}

}  // namespace quorvale::ipc
