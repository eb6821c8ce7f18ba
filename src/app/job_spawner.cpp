#include "app/job_spawner.hpp"

#include <system_error>
#include <thread>

namespace quorvale::app {

base::AppError spawn_failure() {
    return base::AppError(base::AppError::Kind::Io, "failed to spawn thread");
}

base::Status ThreadJobSpawner::spawn(Job job) {
    try {
        std::thread(std::move(job)).detach();
    } catch (const std::system_error&) {
        return base::fail(spawn_failure());
    }
    return {};
}

}  // namespace quorvale::app
