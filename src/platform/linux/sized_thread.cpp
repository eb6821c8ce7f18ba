/*
 * Runs a function on a new pthread with the given stack size and blocks until it ends. An
 * exception from the body stops at thread_main and reaches the caller as ended_abnormally, without
 * its details.
 */
#include "platform/sized_thread.hpp"

#include <pthread.h>

namespace quorvale::platform {

namespace {

struct ThreadStart {
    const std::function<void()>* body;
    bool ended_normally = false;
};

void* thread_main(void* argument) {
    auto* start = static_cast<ThreadStart*>(argument);
    try {
        (*start->body)();
        start->ended_normally = true;
    } catch (...) {
    }
    return nullptr;
}

}  // namespace

std::optional<SizedThreadFailure> run_on_sized_thread(std::size_t stack_bytes, const std::string& name,
                                                      const std::function<void()>& body) {
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) {
        return SizedThreadFailure::not_started;
    }
    // Lives on the caller's stack; the thread may point to it because the join comes before this
    // function returns.
    ThreadStart start{&body};
    pthread_t thread;
    // A stack size that the system rejects, such as one below its minimum, also ends as
    // not_started.
    const bool created = ::pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                         ::pthread_create(&thread, &attributes, thread_main, &start) == 0;
    ::pthread_attr_destroy(&attributes);
    if (!created) {
        return SizedThreadFailure::not_started;
    }
    // Thread names are at most 15 bytes on Linux.
    (void)::pthread_setname_np(thread, name.substr(0, 15).c_str());
    ::pthread_join(thread, nullptr);
    if (!start.ended_normally) {
        return SizedThreadFailure::ended_abnormally;
    }
    return std::nullopt;
}

}  // namespace quorvale::platform
