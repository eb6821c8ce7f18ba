/*
 * Runs jobs on detached threads and offers two ways to meet a thread that cannot start: an error
 * handed to the caller, or the end of the process.
 */
#include "app/job_spawner.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace quorvale::app {

base::AppError spawn_failure() {
    return base::AppError(base::AppError::Kind::Io, "failed to spawn thread");
}

base::Status ThreadJobSpawner::spawn(Job job) {
    try {
        // The catch covers only starting the thread; an exception that leaves the job itself ends
        // the program through std::terminate.
        std::thread(std::move(job)).detach();
    } catch (const std::system_error&) {
        return base::fail(spawn_failure());
    }
    return {};
}

void spawn_detached_or_exit(Job job) {
    try {
        std::thread(std::move(job)).detach();
    } catch (const std::system_error&) {
        exit_for_spawn_failure();
    }
}

void exit_for_spawn_failure() {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
}

}  // namespace quorvale::app
