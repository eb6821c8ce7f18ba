#include "app/job_spawner.hpp"

#include <system_error>
#include <thread>

namespace quorvale::app {

AppError spawn_failure() {
    return AppError(AppError::Kind::Io, "failed to spawn thread");
}

Status ThreadJobSpawner::spawn(Job job) {
    try {
        std::thread(std::move(job)).detach();
    } catch (const std::system_error&) {
        return fail(spawn_failure());
    }
    return {};
}

}  // namespace quorvale::app
