#pragma once

#include <cstddef>
#include <memory>

#include "app/blocking_pool.hpp"

namespace quorvale::app {

// The program's blocking pool: a few worker threads (standalone Asio's thread_pool) that run handed-off
// work in the order it arrives per worker. The pool joins its workers when it goes, after the work queued
// by then has run.
std::shared_ptr<BlockingPool> make_worker_pool(std::size_t workers);

}  // namespace quorvale::app
