#pragma once

#include <functional>

#include "base/error.hpp"

namespace quorvale::app {

// A piece of background work that runs once.
using Job = std::move_only_function<void()>;

// Runs jobs on threads of their own.
class JobSpawner {
public:
    virtual ~JobSpawner() = default;
    // Starts the job on a new thread and forgets the thread. When no thread can be started the job is
    // dropped unrun (so whatever it owns is released) and the answer is "failed to spawn thread".
    virtual base::Status spawn(Job job) = 0;
};

// One detached thread per job, default stack, no name.
class ThreadJobSpawner final : public JobSpawner {
public:
    base::Status spawn(Job job) override;
};

// The error of a thread that could not be started.
base::AppError spawn_failure();

// Starts the job on a detached thread; where no thread can be started the program cannot go on, and it
// ends with "failed to spawn thread".
void spawn_detached_or_exit(Job job);

// Ends the program for a thread that could not be started.
[[noreturn]] void exit_for_spawn_failure();

}  // namespace quorvale::app
